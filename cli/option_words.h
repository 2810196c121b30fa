#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

// The arguments read as getopt_long reads them, for the parser's options
// of each command: unambiguous abbreviations of long options, short options
// grouped ("-qs 10K", "-s10K"), a value that begins with "-", and "--" that
// ends the options.
struct OptionWords {
  // The arguments in the parser's own form, each option by its whole long
  // name and its value apart, in order.
  std::vector<std::string> Arguments;
  // The command whose options were read; empty before one.
  std::string Command;
  // What getopt_long would have said of the first argument it cannot take
  // (an unknown option, an ambiguous abbreviation, a value missing or where
  // none is taken), before anything else is looked at.
  std::optional<std::string> Problem;
};

OptionWords ReadOptionWords(const CLI::App& app, const std::vector<std::string>& arguments);
