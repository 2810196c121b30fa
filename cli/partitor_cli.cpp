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
#include "cli/option_words.h"
#include "cli/piece_size.h"
#include "cli/quoted_name.h"
#include "cli/standard_streams.h"
#include "fileio/file_record.h"
#include "vocabulary/failure.h"
#include "vocabulary/file_size_signal.h"
#include "vocabulary/program_version.h"
#include "vocabulary/stop_signals.h"

namespace {

// A join writes to its standard stream, the others read theirs.
std::string_view StandardStreamOf(const std::string& command) {
  return command == "join" ? "standard output" : "standard input";
}

// "gone.bin: No such file or directory", as coreutils tell a failed call:
// the file, then the system's words. A failure the program raised itself
// keeps its own words.
std::string TextNamingTheFile(const IoFailure& failure, const std::string& command) {
  const std::string name = failure.Path().empty()
                               ? ""
                               : NameInMessages(failure.Path(), StandardStreamOf(command)) + ": ";
  if (failure.SystemError() != 0) {
    return name + std::strerror(failure.SystemError());
  }
  return name + failure.Text();
}

// The one place where a failure ends up: its text on standard error. A stop
// signal ends the program, not the one operation.
int Reported(const std::string& command, const std::function<int()>& run) {
  try {
    return run();
  } catch (const Interrupted&) {
    throw;
  } catch (const IoFailure& failure) {
    Diagnose(TextNamingTheFile(failure, command));
  } catch (const std::exception& failure) {
    // A Failure's what() is its text; anything else (no memory) says its own.
    Diagnose(failure.what());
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

// The parser's complaint in our own words, as GNU programs put it. Unknown
// options never get here: they are told before the parser runs.
std::string ProblemOf(const CLI::Error& error) {
  const std::string message = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const std::vector<std::string> extras = WordsAfterColon(message);
    return "extra operand '" + (extras.empty() ? "" : extras.front()) + "'";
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

// An empty name is no name, whichever option it is given to.
CLI::Validator NonEmpty(const std::string& option) {
  return CLI::Validator(
      [option](std::string& text) {
        return text.empty() ? "option '" + option + "' needs a value that is not empty"
                            : std::string();
      },
      "", "not empty");
}

// Getopt's habit: an option given again replaces what it said before.
CLI::Option* LastWins(CLI::Option* option) {
  return option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// What the commands' options fill in.
struct Requests {
  SplitRequest Split;
  JoinRequest Join;
  std::string Verified;
  bool VerifyQuietly = false;
  std::string Repaired;
  bool RepairQuietly = false;
  std::string File1, File2;
  bool Silent = false;
  std::vector<std::string> Files{std::string(StandardStreamName)};
};

// A command of the program: its options and operands, and its run.
struct Command {
  const char* Name;
  const char* Summary;
  const char* Footer;
  std::function<void(CLI::App&, Requests&)> Arguments;
  std::function<int(Requests&)> Run;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"split", "Cut FILE into numbered pieces.",
       "Cut FILE into pieces of SIZE, written beside it as FILE's name with the\n"
       "extension .001, .002, ... (at most 999 pieces), or as BASE.001, ... with -o;\n"
       "a FILE of '-' is standard input, and needs -o. The last piece holds what is\n"
       "left, and is empty when FILE's length is a multiple of SIZE.\n"
       "SIZE is a number of KiB (the unit of the windows, where GNU split counts\n"
       "bytes), or a number with a unit: K or KiB (1024 bytes), KB (1000), M or MiB,\n"
       "MB, G or GiB, GB; k, m and g are K, M and G, and kB, mB, gB are KB, MB, GB.\n"
       "Decimals are allowed: 1400, 700K, 64MB, 1.5GiB. It must come to a whole\n"
       "number of KiB from 1 to 4194303.\n"
       "With --manifest, BASE.sha256 (BASE: the pieces' name without its number)\n"
       "lists the SHA-256 of every piece, then of FILE, as sha256sum prints them;\n"
       "'sha256sum -c --ignore-missing BASE.sha256' run in the pieces' directory\n"
       "checks them. FILE must then be a file, not a pipe; a FILE of '-' (standard\n"
       "input redirected from a file) gets no line of its own.\n"
       "A split removes an earlier manifest that its new pieces contradict.\n"
       "With --recovery, BASE.par2 and BASE.volFIRST+COUNT.par2 hold PAR2 recovery\n"
       "data that 'par2 repair BASE.par2' reads too: about 1000 slices in all, the\n"
       "same number in each full piece, and PERCENT of them as recovery slices, so\n"
       "that as many damaged or missing slices, in any pieces, can be rebuilt; with\n"
       "at least 100 / PERCENT pieces, that is a whole missing piece. The last line\n"
       "tells the figures. A split removes the recovery files of an earlier one.",
       [](CLI::App& split, Requests& requests) {
         SplitRequest& request = requests.Split;
         LastWins(split.add_option("-s,--size", request.PieceKiB,
                                   "piece size: KiB, or a number with a unit (default 1400)"))
             ->type_name("SIZE")
             ->transform(PieceSizeText());
         LastWins(split.add_option("-o,--output", request.Base,
                                   "write the pieces as BASE.001, BASE.002, ..."))
             ->type_name("BASE")
             ->check(NonEmpty("--output"));
         split.add_flag("--manifest", request.WriteManifest,
                        "also write the pieces' SHA-256 manifest, BASE.sha256");
         LastWins(split.add_option("--recovery", request.RecoveryPercent,
                                   "also write recovery data for PERCENT of the pieces' slices, "
                                   "BASE.par2 ..."))
             ->type_name("PERCENT")
             ->transform(PercentText());
         split.add_flag("-q,--quiet", request.Quiet,
                        "print nothing when the split completes, and no progress");
         split.add_option("FILE", request.File)->required();
       },
       [](Requests& requests) {
         if (requests.Split.File == StandardStreamName && requests.Split.Base.empty()) {
           std::cerr << UsageText("split",
                                  "standard input has no name to give its pieces; name "
                                  "them with -o BASE");
           return ExitTrouble;
         }
         return Reported("split", [&] { return SplitCommand(requests.Split); });
       }},
      {"join", "Rebuild a file from its numbered pieces.",
       "Join FIRST.001, FIRST.002, ... up to the first missing number into FIRST.xxx,\n"
       "or FIRST.YYY when that exists, or FIRST.ZZZ when both do, or TARGET with -o;\n"
       "print the name written. When FIRST.sha256 lists the pieces, every piece is\n"
       "checked against it first, and a piece that does not match is told and\n"
       "nothing is joined. When recovery files (FIRST.par2, FIRST.vol*.par2) lie\n"
       "beside the pieces, damaged and missing pieces are repaired from them first.",
       [](CLI::App& join, Requests& requests) {
         LastWins(join.add_option("-o,--output", requests.Join.Target,
                                  "write the rebuilt file to TARGET, a name not yet taken; '-' for "
                                  "standard output"))
             ->type_name("TARGET")
             ->check(NonEmpty("--output"));
         join.add_flag("-q,--quiet", requests.Join.Quiet,
                       "print nothing when the join completes, and no progress");
         join.add_option("FIRST.001", requests.Join.FirstPiece)->required();
       },
       [](Requests& requests) {
         return Reported("join", [&] { return JoinCommand(requests.Join); });
       }},
      {"verify", "Check the pieces of a series against its manifest or recovery data.",
       "Check every piece of the series against the SHA-256 manifest beside it,\n"
       "BASE.sha256, hashing the pieces at once; print a line for each piece that\n"
       "is damaged, missing or not listed, then a summary. Exit status is 0 when\n"
       "every piece matches, 1 when some do not, 2 for trouble (no manifest, a\n"
       "damaged one, a piece that cannot be read). The manifest is read as\n"
       "'sha256sum -c' reads it, in any of its forms.\n"
       "Given BASE.par2 (or any of the recovery files), or FIRST.001 with no\n"
       "manifest but PAR2 recovery files beside it, the pieces are checked slice\n"
       "by slice against those, and the summary tells whether the recovery data\n"
       "is enough to repair them.",
       [](CLI::App& verify, Requests& requests) {
         verify.add_flag("-q,--quiet", requests.VerifyQuietly,
                         "print nothing; the exit status tells");
         verify.add_option("FIRST.001|BASE.sha256|BASE.par2", requests.Verified)->required();
       },
       [](Requests& requests) {
         return Reported("verify",
                         [&] { return VerifyCommand(requests.Verified, requests.VerifyQuietly); });
       }},
      {"repair", "Rebuild damaged and missing pieces from their recovery data.",
       "Check the pieces of the series against its PAR2 recovery files, BASE.par2\n"
       "and BASE.vol*.par2, and write each damaged or missing piece anew from the\n"
       "intact slices and the recovery slices; a repaired piece takes its name only\n"
       "once it is whole, checked and on the disk. Print a line for each piece\n"
       "that was not whole, then what was repaired. Exit status is 0 when the\n"
       "series is whole, 1 when the recovery data is too little to repair it, 2 for\n"
       "trouble.",
       [](CLI::App& repair, Requests& requests) {
         repair.add_flag("-q,--quiet", requests.RepairQuietly,
                         "print nothing; the exit status tells");
         repair.add_option("FIRST.001|BASE.par2", requests.Repaired)->required();
       },
       [](Requests& requests) {
         return Reported("repair",
                         [&] { return RepairCommand(requests.Repaired, requests.RepairQuietly); });
       }},
      {"compare", "Compare two files byte by byte.",
       "Tell whether FILE1 and FILE2 have unequal length, are equal, or first differ\n"
       "at a position, given in hexadecimal from 0. A FILE of '-' is standard\n"
       "input; '-' for both is one stream, equal to itself.",
       [](CLI::App& compare, Requests& requests) {
         compare.add_flag("-s,--silent", requests.Silent,
                          "print nothing, and no progress; the exit status tells");
         compare.add_flag("-q,--quiet", requests.Silent, "the same as --silent");
         compare.add_option("FILE1", requests.File1)->required();
         compare.add_option("FILE2", requests.File2)->required();
       },
       [](Requests& requests) {
         return Reported("compare", [&] {
           return CompareCommand(requests.File1, requests.File2, requests.Silent);
         });
       }},
      {"checksum", "Print the additive checksum of each FILE.",
       "Print for each FILE the total of its byte values modulo 13725619, two\n"
       "blanks and the name. With no FILE, or a FILE of '-', read standard input.\n"
       "A FILE that cannot be read is reported and skipped.",
       [](CLI::App& checksum, Requests& requests) { checksum.add_option("FILE", requests.Files); },
       [](Requests& requests) {
         // Like sum: a file that fails is told and the next one is summed.
         int status = ExitSuccess;
         for (const std::string& each : requests.Files) {
           if (Reported("checksum", [&] { return ChecksumCommand(each); }) != ExitSuccess) {
             status = ExitTrouble;
           }
         }
         return status;
       }},
  };
  return commands;
}

int Run(int argc, char** argv) {
  CLI::App app(
      "Cut a file into numbered pieces, check them and join them again; compare\n"
      "two files byte by byte; compute an additive checksum.",
      ProgramName);
  app.formatter(std::make_shared<GnuHelp>());
  app.failure_message(UsageFailure);
  app.set_help_flag("-h,--help", "display this help and exit");
  app.set_version_flag("--version", VersionText(ProgramName),
                       "output version information and exit");
  app.require_subcommand(1);
  app.footer("Run '" + ProgramName +
             " COMMAND --help' for the arguments of a command.\n"
             "A FILE of '-' is standard input.\n"
             "Exit status is 0 when the run completed or the files are equal, 1 when the\n"
             "files differ, 2 for trouble, a full disk included.");

  Requests requests;
  for (const Command& command : Commands()) {
    CLI::App* sub = app.add_subcommand(command.Name, command.Summary);
    command.Arguments(*sub, requests);
    sub->footer(command.Footer);
  }

  const OptionWords words = ReadOptionWords(app, std::vector<std::string>(argv + 1, argv + argc));
  if (words.Problem) {
    std::cerr << UsageText(words.Command, *words.Problem);
    return ExitTrouble;
  }
  try {
    std::vector<std::string> arguments = words.Arguments;
    // CLI11 takes them last first.
    std::reverse(arguments.begin(), arguments.end());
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
    std::cerr << UsageText(words.Command, ProblemOf(error));
    return ExitTrouble;
  }
  NameCommandInDiagnostics(words.Command);
  for (const Command& command : Commands()) {
    if (app.get_subcommand(command.Name)->parsed()) {
      return command.Run(requests);
    }
  }
  return ExitTrouble;  // require_subcommand leaves no way here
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
