#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// What the program was started with: the files to show, made absolute as the
// file dialog gives them, or the exit status to end with at once after
// --help or a command line it refuses.
struct CommandLine {
  std::vector<std::string> Files;
  std::optional<int> ExitStatus;
};

// Reads `partitor [--help | --version] [--] [FILE]...`: --help writes the
// usage to out, --version the version (status 0); an unknown option writes
// why to err (status 2). Every file is taken: the main window tells what it
// does with them.
CommandLine ReadCommandLine(int argc, const char* const* argv, std::ostream& out,
                            std::ostream& err);
