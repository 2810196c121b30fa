#include "cli/commands.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>

#include "checksum/checksum_engine.h"
#include "cli/piece_size.h"
#include "cli/progress_line.h"
#include "cli/quoted_name.h"
#include "cli/standard_streams.h"
#include "compare/compare_engine.h"
#include "fileio/file_record.h"
#include "fileio/path_names.h"
#include "join/join_engine.h"
#include "publish/output_file.h"
#include "series/recovery_series.h"
#include "series/verify.h"
#include "split/piece_naming.h"
#include "split/split_engine.h"

namespace {

// A notice tells of a fault or a guard, so it goes with the diagnostics.
auto NoticePrinter(ProgressLine& line) {
  return [&line](const std::string& text) {
    line.Clear();
    // A notice about one file names it as a failure does: "NAME: text".
    const std::size_t lineEnd = text.find('\r');
    Diagnose(lineEnd == std::string::npos
                 ? text
                 : NameInMessages(text.substr(lineEnd + 1), "standard output") + ": " +
                       text.substr(0, lineEnd));
  };
}

// "NAME: Is a directory", in the system's words.
std::string IsADirectory(const std::string& path) {
  return QuotedName(path) + ": " + std::strerror(EISDIR);
}

// "big.bin: needs more than 999 pieces of 1K; use a piece size of at least 2K".
auto TooManyPiecesWords(const SplitRequest& request) {
  return [&request](std::optional<std::uint64_t> fittingKiB) {
    const std::string source = NameInMessages(request.File, "standard input");
    const std::string pieces = std::to_string(MaxPieceNumber) + " pieces";
    if (!fittingKiB) {
      return source + ": too large for " + pieces + " of the largest size, " +
             std::to_string(LargestPieceKiB) + "K";
    }
    return source + ": needs more than " + pieces + " of " + std::to_string(request.PieceKiB) +
           "K; use a piece size of at least " + std::to_string(*fittingKiB) + "K";
  };
}

// Why a target named with -o is not written, in the shell's words: the
// join's own refusals name the file without its directory.
std::optional<std::string> TargetRefusal(const std::string& target) {
  if (target.empty() || target == StandardStreamName) {
    return std::nullopt;
  }
  if (IsDirectory(target)) {
    return IsADirectory(target);
  }
  const std::string name = QuotedName(target) + ": ";
  switch (ObstacleAt(target, nullptr)) {
    case OutputObstacle::SymbolicLink:
      return name + "a symbolic link, not overwritten";
    case OutputObstacle::NotRegularFile:
      return name + "not a regular file, not overwritten";
    case OutputObstacle::SecondName:
      return name + "a file with other names (hard links), not overwritten";
    default:
      break;
  }
  if (NameTaken(target)) {
    return name + std::strerror(EEXIST) + ", not overwritten";
  }
  return std::nullopt;
}

// Only a completed run is a success; a full disk cut it short.
int StatusOf(RunOutcome outcome) {
  return outcome == RunOutcome::Completed ? ExitSuccess : ExitTrouble;
}

}  // namespace

int SplitCommand(const SplitRequest& request) {
  // "-o od/" would hide the pieces in od as ".001", ".002", ...
  if (request.Base.ends_with('/') && IsDirectory(request.Base)) {
    Diagnose(IsADirectory(request.Base));
    return ExitTrouble;
  }
  SplitState state;
  // From the shell, pipes and "-" are files like any other.
  state.Inputs = Streams::Accepted;
  state.SourcePath = request.File;
  state.PieceBase = request.Base;
  state.SplitFileSize = request.PieceKiB;
  state.WriteManifest = request.WriteManifest;
  state.RecoveryPercent = request.RecoveryPercent;
  state.LargestSplitFileSize = LargestPieceKiB;
  state.FileChosen = true;
  state.TooManyPiecesText = TooManyPiecesWords(request);
  ProgressLine line(!request.Quiet);
  const RunOutcome outcome =
      SplitFile(state, {.ShowNotice = NoticePrinter(line), .Progress = line.Hook()});
  line.Clear();
  if (outcome == RunOutcome::Completed && !request.Quiet) {
    std::cout << "Splitting Completed\n";
    if (!state.RecoveryText.empty()) {
      std::cout << state.RecoveryText << '\n';
    }
  }
  return StatusOf(outcome);
}

int JoinCommand(const JoinRequest& request) {
  if (!IsFirstPieceName(request.FirstPiece)) {
    Diagnose(QuotedName(request.FirstPiece) + ": invalid split sourcefile name");
    return ExitTrouble;
  }
  if (const auto refusal = TargetRefusal(request.Target)) {
    Diagnose(*refusal);
    return ExitTrouble;
  }
  JoinState state;
  state.Output = Streams::Accepted;
  ChooseFirstPiece(state, request.FirstPiece);
  if (!request.Target.empty()) {
    state.TargetPath = request.Target;
    state.TargetNamed = true;
  }
  const bool toStandardOutput = request.Target == StandardStreamName;
  // The bytes go to standard output: no line may come between them.
  ProgressLine line(!toStandardOutput && !request.Quiet);
  // The first-piece text belongs to the window's edit; a shell has none.
  const auto noFirstPieceText = [](const std::string&) {};
  const RunOutcome outcome = JoinFiles(state, {NoticePrinter(line), noFirstPieceText, line.Hook()});
  line.Clear();
  if (outcome == RunOutcome::Completed && !request.Quiet && !toStandardOutput) {
    std::cout << state.TargetPath << '\n'
              << (state.RepairText.empty() ? "Joining Completed"
                                           : "Joining Completed; " + state.RepairText)
              << '\n';
  } else if (outcome == RunOutcome::Completed && !request.Quiet && !state.RepairText.empty()) {
    // Standard output holds the data alone.
    Diagnose(state.RepairText);
  }
  return StatusOf(outcome);
}

int VerifyCommand(const std::string& file, bool quiet) {
  ProgressLine line(!quiet);
  const Verification verification = VerifySeries(file, line.Hook());
  line.Clear();
  if (!verification.Refusal.empty()) {
    Diagnose(verification.Refusal);
    return ExitTrouble;
  }
  if (!quiet) {
    for (const std::string& fault : verification.Faults) {
      std::cout << fault << '\n';
    }
    std::cout << verification.Summary << '\n';
  }
  return verification.Faults.empty() ? ExitSuccess : ExitDifferent;
}

int RepairCommand(const std::string& file, bool quiet) {
  const auto recoveryBase = BaseOfRecoveryFile(file);
  if (!recoveryBase && !IsFirstPieceName(file)) {
    Diagnose("neither a first piece (.001) nor a recovery file (.par2): " + file);
    return ExitTrouble;
  }
  const SeriesRepair repair = RepairSeries(recoveryBase ? *recoveryBase : BasePathOf(file));
  if (!repair.Refusal.empty()) {
    Diagnose(repair.Refusal);
    return ExitTrouble;
  }
  if (!quiet) {
    for (const std::string& fault : repair.Faults) {
      std::cout << fault << '\n';
    }
    std::cout << repair.Summary << '\n';
  }
  return repair.Whole ? ExitSuccess : ExitDifferent;
}

int CompareCommand(const std::string& file1, const std::string& file2, bool silent) {
  // One stream, as cmp has it: equal to itself, and not read.
  if (file1 == StandardStreamName && file2 == StandardStreamName) {
    if (!silent) {
      std::cout << CompareOutcomeText(FilesEqual) << '\n';
    }
    return ExitSuccess;
  }
  CompareState state;
  state.Inputs = Streams::Accepted;
  state.File1Path = file1;
  state.File2Path = file2;
  state.File1Chosen = state.File2Chosen = true;
  ProgressLine line(!silent);
  const std::int64_t result = CompareFiles(state, {.Progress = line.Hook()});
  line.Clear();
  if (!silent) {
    std::cout << CompareOutcomeText(result) << '\n';
  }
  return result == FilesEqual ? ExitSuccess : ExitDifferent;
}

int ChecksumCommand(const std::string& file) {
  ChecksumState state;
  state.Inputs = Streams::Accepted;
  state.FilePath = file;
  state.FileChosen = true;
  ProgressLine line;
  const std::uint32_t checksum = ComputeChecksum(state, {.Progress = line.Hook()});
  line.Clear();
  std::cout << checksum << "  " << file << '\n';
  return ExitSuccess;
}
