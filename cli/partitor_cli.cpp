// partitor-cli: split, join, compare and checksum from the shell, over the
// same engines as the windows, and the check of pieces against their
// manifest.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/gnu_help.h"
#include "cli/piece_size.h"
#include "cli/standard_streams.h"
#include "fileio/file_record.h"
#include "vocabulary/failure.h"
#include "vocabulary/file_size_signal.h"
#include "vocabulary/stop_signals.h"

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

// The one place where a failure ends up: its text on standard error. A stop
// signal ends the program, not the one operation.
int Reported(const std::function<int()>& run) {
  try {
    return run();
  } catch (const Interrupted&) {
    throw;
  } catch (const IoFailure& failure) {
    Diagnose(TextNamingTheFile(failure) + ".");
  } catch (const std::exception& failure) {
    // A Failure's what() is its text; anything else (no memory) says its own.
    Diagnose(std::string(failure.what()) + ".");
  }
  return ExitTrouble;
}

// "partitor-cli split: PROBLEM" and the hint to the command's own help.
std::string UsageText(const std::string& command, const std::string& problem) {
  const std::string program = command.empty() ? ProgramName : ProgramName + " " + command;
  return program + ": " + problem + "\nTry '" + program + " --help' for more information.\n";
}

// The text after "NAME: " in a parser's message, and the name.
std::pair<std::string, std::string> NameAndRest(const std::string& message) {
  const auto colon = message.find(": ");
  if (colon == std::string::npos) {
    return {"", message};
  }
  return {message.substr(0, colon), message.substr(colon + 2)};
}

// The words of the parser's message, after its last ": ".
std::vector<std::string> WordsAfterColon(const std::string& message) {
  std::vector<std::string> words;
  std::istringstream rest(message.substr(message.rfind(": ") + 2));
  for (std::string word; rest >> word;) {
    words.push_back(word);
  }
  return words;
}

// The parser's complaint in our own words, as GNU programs put it.
std::string ProblemOf(const CLI::Error& error) {
  const std::string message = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const std::vector<std::string> extras = WordsAfterColon(message);
    const std::string first = extras.empty() ? "" : extras.front();
    if (first.starts_with("--")) {
      return "unrecognized option '" + first.substr(0, first.find('=')) + "'";
    }
    if (first.size() > 1 && first.starts_with('-')) {
      return "invalid option -- '" + first.substr(1, 1) + "'";
    }
    return "extra operand '" + first + "'";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const auto [name, rest] = NameAndRest(message);
    if (rest.starts_with("At Most")) {
      return "option '" + name + "' given twice";
    }
    return "option '" + name + "' needs a value";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    if (message.starts_with("A subcommand")) {
      return "missing command";
    }
    const auto named = message.find(" is required");
    return "missing operand " + message.substr(0, named);
  }
  // Our own checks of a value say it all, after the option's name.
  const auto [name, rest] = NameAndRest(message);
  return name.starts_with('-') ? rest : message;
}

std::string UsageFailure(const CLI::App*, const CLI::Error& error) {
  return ProblemOf(error);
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
        const PieceSize size = ReadPieceSize(text);
        if (size.KiB) {
          text = std::to_string(*size.KiB);
        }
        return size.Refusal;
      },
      "", "piece size");
}

// A percentage from 1 to 100, "%" after it or not, as its number.
CLI::Validator PercentText() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::string digits = text.ends_with('%') ? text.substr(0, text.size() - 1) : text;
        const bool number = !digits.empty() && digits.size() <= 3 &&
                            digits.find_first_not_of("0123456789") == std::string::npos;
        if (!number || std::stoi(digits) < 1 || std::stoi(digits) > 100) {
          return "invalid percentage '" + text + "': a whole number from 1 to 100";
        }
        text = std::to_string(std::stoi(digits));
        return "";
      },
      "", "percentage");
}

constexpr const char* VersionText =
    "Copyright (C) 2026 The Partitor developers.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

int Run(int argc, char** argv) {
  CLI::App app(
      "Cut a file into numbered pieces, check them and join them again; compare\n"
      "two files byte by byte; compute an additive checksum.",
      ProgramName);
  app.formatter(std::make_shared<GnuHelp>());
  app.failure_message(UsageFailure);
  app.set_help_flag("-h,--help", "display this help and exit");
  app.set_version_flag("--version", ProgramName + " " + PARTITOR_VERSION + "\n" + VersionText,
                       "output version information and exit");
  app.require_subcommand(1);
  app.footer("Run '" + ProgramName +
             " COMMAND --help' for the arguments of a command. A FILE of '-' is\n"
             "standard input.\n"
             "Exit status is 0 when the run completed or the files are equal, 1 when the\n"
             "files differ, 2 for trouble, a full disk included.");

  SplitRequest splitRequest;
  JoinRequest joinRequest;
  std::string file1, file2;
  std::vector<std::string> files;
  bool silent = false;
  std::string verified;
  bool verifyQuietly = false;

  CLI::App* split = app.add_subcommand("split", "Cut FILE into numbered pieces.");
  split
      ->add_option("-s,--size", splitRequest.PieceKiB,
                   "piece size: KiB, or a number with K, KB, M, MB, G or GB (default 1400)")
      ->type_name("SIZE")
      ->transform(PieceSizeText());
  split->add_option("-o,--output", splitRequest.Base, "write the pieces as BASE.001, BASE.002, ...")
      ->type_name("BASE");
  split->add_flag("--manifest", splitRequest.WriteManifest,
                  "also write the pieces' SHA-256 manifest, BASE.sha256");
  split
      ->add_option("--recovery", splitRequest.RecoveryPercent,
                   "also write recovery data for PERCENT of the pieces' slices, BASE.par2 ...")
      ->type_name("PERCENT")
      ->transform(PercentText());
  split->add_flag("-q,--quiet", splitRequest.Quiet, "print nothing when the split completes");
  split->add_option("FILE", splitRequest.File)->required();
  split->footer(
      "Cut FILE into pieces of SIZE, written beside it as FILE's name with the\n"
      "extension .001, .002, ... (at most 999 pieces), or as BASE.001, ... with -o;\n"
      "a FILE of '-' is standard input, and needs -o. The last piece holds what is\n"
      "left, and is empty when FILE's length is a multiple of SIZE. SIZE is a\n"
      "number of KiB, or a number with K, KiB (1024 bytes), KB (1000), M, MiB, MB,\n"
      "G, GiB or GB, decimals allowed, that comes to a whole number of KiB from 1\n"
      "to 4194303: 1400, 700K, 64MB, 1.5GiB.\n"
      "With --manifest, BASE.sha256 (BASE: the pieces' name without its number)\n"
      "lists the SHA-256 of every piece, then of FILE, as sha256sum prints them:\n"
      "'sha256sum -c --ignore-missing BASE.sha256' checks the pieces anywhere.\n"
      "A split removes an earlier manifest that its new pieces contradict.\n"
      "With --recovery, BASE.par2 and BASE.volFIRST+COUNT.par2 hold PAR2 recovery\n"
      "data that 'par2 repair BASE.par2' reads too: about 1000 slices in all, the\n"
      "same number in each full piece, and PERCENT of them as recovery slices, so\n"
      "that as many damaged or missing slices, in any pieces, can be rebuilt; with\n"
      "at least 100 / PERCENT pieces, that is a whole missing piece. The last line\n"
      "tells the figures.");

  CLI::App* join = app.add_subcommand("join", "Rebuild a file from its numbered pieces.");
  join->add_option("-o,--output", joinRequest.Target,
                   "write the rebuilt file to TARGET, a name not yet taken; '-' for standard "
                   "output")
      ->type_name("TARGET");
  join->add_flag("-q,--quiet", joinRequest.Quiet, "print nothing when the join completes");
  join->add_option("FIRST.001", joinRequest.FirstPiece)->required();
  join->footer(
      "Join FIRST.001, FIRST.002, ... up to the first missing number into FIRST.xxx,\n"
      "or FIRST.YYY when that exists, or FIRST.ZZZ when both do, or TARGET with -o;\n"
      "print the name written. When FIRST.sha256 lists the pieces, every piece is\n"
      "checked against it first, and a piece that does not match is told and\n"
      "nothing is joined.");

  CLI::App* verify = app.add_subcommand(
      "verify", "Check the pieces of a series against its manifest or recovery data.");
  verify->add_flag("-q,--quiet", verifyQuietly, "print nothing; the exit status tells");
  verify->add_option("FIRST.001|BASE.sha256|BASE.par2", verified)->required();
  verify->footer(
      "Check every piece of the series against the SHA-256 manifest beside it,\n"
      "BASE.sha256, hashing the pieces at once; print a line for each piece that\n"
      "is damaged, missing or not listed, then a summary. Exit status is 0 when\n"
      "every piece matches, 1 when some do not, 2 for trouble (no manifest, a\n"
      "damaged one, a piece that cannot be read). The manifest is read as\n"
      "'sha256sum -c' reads it, in any of its forms.\n"
      "Given BASE.par2 (or any of the recovery files), or FIRST.001 with no\n"
      "manifest but PAR2 recovery files beside it, the pieces are checked slice\n"
      "by slice against those, and the summary tells whether the recovery data\n"
      "is enough to repair them.");

  bool repairQuietly = false;
  std::string repaired;
  CLI::App* repair =
      app.add_subcommand("repair", "Rebuild damaged and missing pieces from their recovery data.");
  repair->add_flag("-q,--quiet", repairQuietly, "print nothing; the exit status tells");
  repair->add_option("FIRST.001|BASE.par2", repaired)->required();
  repair->footer(
      "Check the pieces of the series against its PAR2 recovery files, BASE.par2\n"
      "and BASE.vol*.par2, and write each damaged or missing piece anew from the\n"
      "intact slices and the recovery slices; a repaired piece takes its name only\n"
      "once it is whole, checked and on the disk. Print a line for each piece\n"
      "that was not whole, then what was repaired. Exit status is 0 when the\n"
      "series is whole, 1 when the recovery data is too little to repair it, 2 for\n"
      "trouble.");

  CLI::App* compare = app.add_subcommand("compare", "Compare two files byte by byte.");
  compare->add_flag("-s,--silent", silent, "print nothing; the exit status tells");
  compare->add_flag("-q,--quiet", silent, "the same as --silent");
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
      std::cerr << ProgramName << ": '" << *command << "' is not a command; see '" << ProgramName
                << " --help'\n";
      return ExitTrouble;
    }
    if (error.get_exit_code() == 0) {
      return app.exit(error);  // --help or --version
    }
    const std::vector<CLI::App*> commands = app.get_subcommands();
    // "partitor-cli -x" is an option the program lacks, not a missing command.
    const std::vector<std::string> extras = app.remaining();
    const bool unknownOption =
        commands.empty() && !extras.empty() && extras.front().starts_with('-');
    std::cerr << UsageText(
        commands.empty() ? "" : commands.back()->get_name(),
        unknownOption ? ProblemOf(CLI::ExtrasError({extras.front()})) : ProblemOf(error));
    return ExitTrouble;
  }

  if (split->parsed()) {
    if (splitRequest.File == StandardStreamName && splitRequest.Base.empty()) {
      std::cerr << UsageText("split",
                             "standard input has no name to give its pieces; name "
                             "them with -o BASE");
      return ExitTrouble;
    }
    return Reported([&] { return SplitCommand(splitRequest); });
  }
  if (join->parsed()) {
    return Reported([&] { return JoinCommand(joinRequest); });
  }
  if (verify->parsed()) {
    return Reported([&] { return VerifyCommand(verified, verifyQuietly); });
  }
  if (repair->parsed()) {
    return Reported([&] { return RepairCommand(repaired, repairQuietly); });
  }
  if (compare->parsed()) {
    return Reported([&] { return CompareCommand(file1, file2, silent); });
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

// Ends the program as the signal would have, had it not been watched, as
// coreutils do: a shell then tells status 128 + the signal, and a loop of
// its that runs the program stops at Ctrl-C rather than going on.
int EndedBy(const Interrupted& stop) {
  std::signal(stop.Signal(), SIG_DFL);
  std::raise(stop.Signal());
  // Only a signal blocked by whoever started the program gets here.
  return stop.ExitStatus();
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreFileSizeSignal();
  WatchStopSignals();
  try {
    StandardOutput output;
    const int status = Run(argc, argv);
    // A signal that came where no run checks for one (while the arguments
    // were read, or after the last step) ends the program all the same.
    StopIfAsked();
    return output.StatusWithOutputChecked(status);
  } catch (const Interrupted& stop) {
    // What standard output holds is dropped, as a killed program's is.
    return EndedBy(stop);
  }
}
