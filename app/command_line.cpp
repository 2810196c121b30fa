#include "app/command_line.h"

#include <filesystem>
#include <ostream>
#include <string_view>

#include "vocabulary/program_version.h"

namespace {

constexpr int UsageStatus = 2;

constexpr char Usage[] =
    "Usage: partitor [FILE | FIRST.001 | FILE1 FILE2]\n"
    "Show the main window; with FILE, the Split window with FILE chosen; with a\n"
    "first piece NAME.001, the Join window with it chosen; with two files, the\n"
    "Compare window with both chosen. The start-up banner comes first; more\n"
    "files are told in an error box, before the main window.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Without a display, partitor-cli does the same from the shell.\n";

CommandLine Refused(std::ostream& err, const std::string& why) {
  err << "partitor: " << why << "\nTry 'partitor --help' for more information.\n";
  return {.Files = {}, .ExitStatus = UsageStatus};
}

std::string Absolute(const std::string& name) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(name, error);
  return error ? name : path.string();
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv, std::ostream& out,
                            std::ostream& err) {
  CommandLine given;
  bool optionsEnded = false;
  for (int at = 1; at < argc; ++at) {
    const std::string_view argument = argv[at];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument == "--help") {
      out << Usage;
      return {.Files = {}, .ExitStatus = 0};
    } else if (!optionsEnded && argument == "--version") {
      out << VersionText("partitor") << '\n';
      return {.Files = {}, .ExitStatus = 0};
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return Refused(err, "unrecognized option '" + std::string(argument) + "'");
    } else {
      given.Files.push_back(Absolute(std::string(argument)));
    }
  }
  return given;
}
