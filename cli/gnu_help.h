#pragma once

#include <CLI/CLI.hpp>

// Help in the GNU layout: the usage line, what the command does, its
// commands and options with the long name's argument after "=", then the
// footer.
class GnuHelp : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;
};
