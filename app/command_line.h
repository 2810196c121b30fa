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

// Reads `partitor [--help] [--] [FILE [FILE2]]`: --help writes the usage to
// out (status 0); an unknown option or a third file writes why to err
// (status 2).
CommandLine ReadCommandLine(int argc, const char* const* argv, std::ostream& out,
                            std::ostream& err);
