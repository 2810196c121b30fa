// partitor-cli: split, join, compare and checksum from the shell, over the
// same engines as the windows.

#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "gnu_help.h"
#include "piece_size.h"

namespace {

const std::string ProgramName = "partitor-cli";

// The one place where a failure ends up: its text on standard error.
int Reported(const std::function<int()>& run) {
  try {
    return run();
  } catch (const std::exception& failure) {
    // A Failure's what() is its text; anything else (no memory) says its own.
    std::cout.flush();
    std::cerr << ProgramName << ": " << failure.what() << ".\n";
    return ExitTrouble;
  }
}

std::string UsageFailure(const CLI::App*, const CLI::Error& error) {
  return ProgramName + ": " + error.what() + "\nTry '" + ProgramName +
         " --help' for more information.\n";
}

// Turns the size text into its number of KiB before anything is opened.
CLI::Validator PieceSizeText() {
  return CLI::Validator(
      [](std::string& text) {
        const auto kiB = PieceSizeKiB(text);
        if (!kiB) {
          return PieceSizeRefusal(text);
        }
        text = std::to_string(*kiB);
        return std::string();
      },
      "", "piece size");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      "Cut a file into numbered pieces and join them again; compare two files\n"
      "byte by byte; compute an additive checksum.",
      ProgramName);
  app.formatter(std::make_shared<GnuHelp>());
  app.failure_message(UsageFailure);
  app.set_help_flag("-h,--help", "display this help and exit");
  app.set_version_flag("--version", ProgramName + " " + PARTITOR_VERSION,
                       "output version information and exit");
  app.require_subcommand(1);
  app.footer("Run '" + ProgramName +
             " COMMAND --help' for the arguments of a command.\n"
             "Exit status is 0 when the operation went through or the files are equal,\n"
             "1 when the files differ or a full disk cut the output short, 2 for trouble.");

  std::string file, file1, file2, firstPiece;
  std::vector<std::string> files;
  std::uint32_t pieceKiB = 1400;

  CLI::App* split = app.add_subcommand("split", "Cut FILE into numbered pieces beside it.");
  split
      ->add_option("-s,--size", pieceKiB,
                   "piece size: KiB, or a number with K, M or G (default 1400)")
      ->type_name("SIZE")
      ->transform(PieceSizeText());
  split->add_option("FILE", file)->required();
  split->footer(
      "Cut FILE into pieces of SIZE, written beside it as FILE's name with the\n"
      "extension .001, .002, ... (at most 999 pieces). The last piece holds what\n"
      "is left, and is empty when FILE's length is a multiple of SIZE. SIZE is a\n"
      "whole number of KiB from 1 to 4194303, or a number with a K, M or G suffix\n"
      "(powers of 1024) that comes to one, e.g. 1400, 64M, 4095M.");

  CLI::App* join = app.add_subcommand("join", "Rebuild a file from its numbered pieces.");
  join->add_option("FIRST.001", firstPiece)->required();
  join->footer(
      "Join FIRST.001, FIRST.002, ... up to the first missing number into FIRST.xxx,\n"
      "or FIRST.YYY when that exists, or FIRST.ZZZ when both do; print the name\n"
      "written.");

  CLI::App* compare = app.add_subcommand("compare", "Compare two files byte by byte.");
  compare->add_option("FILE1", file1)->required();
  compare->add_option("FILE2", file2)->required();
  compare->footer(
      "Tell whether FILE1 and FILE2 have unequal length, are equal, or first differ\n"
      "at a position, given in hexadecimal from 0.");

  CLI::App* checksum = app.add_subcommand("checksum", "Print the additive checksum of each FILE.");
  checksum->add_option("FILE", files)->required();
  checksum->footer(
      "Print for each FILE the total of its byte values modulo 13725619, two\n"
      "blanks and the name. A FILE that cannot be read is reported and skipped.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? ExitSuccess : ExitTrouble;
  }

  if (split->parsed()) {
    return Reported([&] { return SplitCommand(file, pieceKiB); });
  }
  if (join->parsed()) {
    return Reported([&] { return JoinCommand(firstPiece); });
  }
  if (compare->parsed()) {
    return Reported([&] { return CompareCommand(file1, file2); });
  }
  // Like sum: a file that fails is told and the next one is summed.
  int status = ExitSuccess;
  for (const std::string& each : files) {
    if (Reported([&] { return ChecksumCommand(each); }) != ExitSuccess) {
      status = ExitTrouble;
    }
  }
  return status;
}
