// partitor-cli: split, join, compare and checksum from the shell, over the
// same engines as the windows, and the check of pieces against their
// manifest.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/gnu_help.h"
#include "cli/piece_size.h"
#include "cli/standard_streams.h"
#include "fileio/failure.h"
#include "fileio/file_size_signal.h"

namespace {

// "gone.bin: File not found", "x: I/O error 36 (File name too long)": the
// windows' text, with the file it is about and, where that text is only a
// number, the system's words for it.
std::string TextNamingTheFile(const IoFailure& failure) {
  std::string text = failure.Path().empty() ? "" : failure.Path() + ": ";
  text += failure.Text();
  // A system error whose number is also a table code (EIO is 5) keeps the
  // generic text, and gets the system's words too.
  const bool tableText =
      HasOwnText(failure.Code()) && failure.Text() == IoFailureText(failure.Code());
  if (failure.SystemError() != 0 && !tableText) {
    text += " (" + std::string(std::strerror(failure.SystemError())) + ")";
  }
  return text;
}

// The one place where a failure ends up: its text on standard error.
int Reported(const std::function<int()>& run) {
  try {
    return run();
  } catch (const IoFailure& failure) {
    Diagnose(TextNamingTheFile(failure) + ".");
  } catch (const std::exception& failure) {
    // A Failure's what() is its text; anything else (no memory) says its own.
    Diagnose(std::string(failure.what()) + ".");
  }
  return ExitTrouble;
}

std::string UsageText(const std::string& problem) {
  return ProgramName + ": " + problem + "\nTry '" + ProgramName +
         " --help' for more information.\n";
}

std::string UsageFailure(const CLI::App*, const CLI::Error& error) {
  return UsageText(error.what());
}

// The arguments as CLI11 takes them, last first. CLI11 reads "--size=" as
// "--size" waiting for the next argument, which would let "--size= 5"
// through; handed on as the option and an empty value, the empty value is
// refused.
std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  std::vector<std::string> arguments;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    options = options && argument != "--";
    const bool emptyValue = argument.size() > 3 && argument.starts_with("--") &&
                            argument.find('=') == argument.size() - 1;
    if (options && emptyValue) {
      arguments.push_back(argument.substr(0, argument.size() - 1));
      arguments.emplace_back();
    } else {
      arguments.push_back(argument);
    }
  }
  std::reverse(arguments.begin(), arguments.end());
  return arguments;
}

// The first word when it names no command, as in "partitor-cli frob".
std::optional<std::string> UnknownCommand(const CLI::App& app) {
  const std::vector<std::string> extras = app.remaining();
  if (!app.get_subcommands().empty() || extras.empty() || extras.front().starts_with('-')) {
    return std::nullopt;
  }
  return extras.front();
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

int Run(int argc, char** argv) {
  CLI::App app(
      "Cut a file into numbered pieces, check them and join them again; compare\n"
      "two files byte by byte; compute an additive checksum.",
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
  bool writeManifest = false, quiet = false;

  CLI::App* split = app.add_subcommand("split", "Cut FILE into numbered pieces beside it.");
  split
      ->add_option("-s,--size", pieceKiB,
                   "piece size: KiB, or a number with K, M or G (default 1400)")
      ->type_name("SIZE")
      ->transform(PieceSizeText());
  split->add_flag("--manifest", writeManifest,
                  "also write the pieces' SHA-256 manifest, BASE.sha256");
  split->add_option("FILE", file)->required();
  split->footer(
      "Cut FILE into pieces of SIZE, written beside it as FILE's name with the\n"
      "extension .001, .002, ... (at most 999 pieces). The last piece holds what\n"
      "is left, and is empty when FILE's length is a multiple of SIZE. SIZE is a\n"
      "whole number of KiB from 1 to 4194303, or a number with a K, M or G suffix\n"
      "(powers of 1024) that comes to one, e.g. 1400, 64M, 4095M.\n"
      "With --manifest, BASE.sha256 (BASE: the pieces' name without its number)\n"
      "lists the SHA-256 of every piece, then of FILE, as sha256sum prints them:\n"
      "'sha256sum -c --ignore-missing BASE.sha256' checks the pieces anywhere.\n"
      "A split removes an earlier manifest that its new pieces contradict.");

  CLI::App* join = app.add_subcommand("join", "Rebuild a file from its numbered pieces.");
  join->add_option("FIRST.001", firstPiece)->required();
  join->footer(
      "Join FIRST.001, FIRST.002, ... up to the first missing number into FIRST.xxx,\n"
      "or FIRST.YYY when that exists, or FIRST.ZZZ when both do; print the name\n"
      "written. When FIRST.sha256 lists the pieces, every piece is checked against\n"
      "it first, and a piece that does not match is told and nothing is joined.");

  CLI::App* verify =
      app.add_subcommand("verify", "Check the pieces of a series against its manifest.");
  verify->add_flag("-q,--quiet", quiet, "print nothing; the exit status tells");
  verify->add_option("FIRST.001|BASE.sha256", file)->required();
  verify->footer(
      "Check every piece of the series against the SHA-256 manifest beside it,\n"
      "BASE.sha256, hashing the pieces at once; print a line for each piece that\n"
      "is damaged, missing or not listed, then a summary. Exit status is 0 when\n"
      "every piece matches, 1 when some do not, 2 for trouble (no manifest, a\n"
      "piece that cannot be read).");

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
    std::vector<std::string> arguments = ArgumentsOf(argc, argv);
    app.parse(arguments);
  } catch (const CLI::ParseError& error) {
    if (const auto command = UnknownCommand(app); command && error.get_exit_code() != 0) {
      std::cerr << UsageText("unknown command '" + *command + "'");
      return ExitTrouble;
    }
    const int status = app.exit(error);
    return status == 0 ? ExitSuccess : ExitTrouble;
  }

  if (split->parsed()) {
    return Reported([&] { return SplitCommand(file, pieceKiB, writeManifest); });
  }
  if (join->parsed()) {
    return Reported([&] { return JoinCommand(firstPiece); });
  }
  if (verify->parsed()) {
    return Reported([&] { return VerifyCommand(file, quiet); });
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

}  // namespace

int main(int argc, char** argv) {
  IgnoreFileSizeSignal();
  StandardOutput output;
  return output.StatusWithOutputChecked(Run(argc, argv));
}
