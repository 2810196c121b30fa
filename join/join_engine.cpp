#include "join/join_engine.h"

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "fileio/closed_on_exit.h"
#include "fileio/counted_copy.h"
#include "fileio/failure.h"
#include "fileio/output_access.h"
#include "fileio/output_file.h"
#include "fileio/path_names.h"
#include "fileio/result_files.h"
#include "fileio/run_lock.h"
#include "join/piece_check.h"
#include "join/piece_series.h"
#include "split/manifest.h"
#include "split/piece_naming.h"

namespace {

// The first piece of the series that the target name leads to: emptying the
// target would destroy that piece.
std::optional<std::string> PieceThatIsTheTarget(const JoinState& state) {
  if (!FileExists(state.TargetPath)) {
    return std::nullopt;  // no file there for a piece to be
  }
  for (int number = 1; number <= MaxPieceNumber; ++number) {
    std::string piecePath = BasedPiecePath(state.BasePath, number);
    if (!FileExists(piecePath)) {
      break;
    }
    if (IsSameFile(piecePath, state.TargetPath)) {
      return piecePath;
    }
  }
  return std::nullopt;
}

// Why the target name may not be written, if it may not.
std::optional<std::string> TargetRefusal(const JoinState& state) {
  const OutputObstacle obstacle = ObstacleAt(state.TargetPath, nullptr);
  const std::string name = FileNameOf(state.TargetPath);
  // A name the person gave is never written over.
  if (struct stat info{}; state.TargetNamed && obstacle == OutputObstacle::None &&
                          ::lstat(state.TargetPath.c_str(), &info) == 0) {
    return "target file exists, not overwritten (" + name + ")";
  }
  // Creating would fail on a link anyway; the user is told why instead.
  if (obstacle == OutputObstacle::SymbolicLink) {
    return NotOverwrittenText(obstacle, "target name", name);
  }
  if (const auto piece = PieceThatIsTheTarget(state)) {
    return "target name is one of the pieces, not overwritten (" + name + " is " +
           FileNameOf(*piece) + ")";
  }
  if (obstacle != OutputObstacle::None) {
    return NotOverwrittenText(obstacle, "target name", name);
  }
  return std::nullopt;
}

constexpr const char* NoRoomText = "Destination drive full or not ready";

}  // namespace

bool IsFirstPieceName(std::string_view path) {
  return path.ends_with(".001");
}

void ChooseFirstPiece(JoinState& state, const std::string& path) {
  state.PiecePath = path;
  state.BasePath = BasePathOf(path);
  state.TargetPath = state.BasePath + ".xxx";
  state.FileChosen = true;
}

RunOutcome JoinFiles(JoinState& state, const JoinOperations& window) {
  const ClosedOnExit closed(state.TargetFile, state.PieceFile);
  OpenMode = AccessMode::ReadOnly;
  int pieceNumber = 1;
  // Always from the first piece: a Start after a failure would otherwise go
  // on from the piece that failed, and the rebuilt file would lack the rest.
  state.PiecePath = BasedPiecePath(state.BasePath, pieceNumber);
  AssignPath(state.PieceFile, state.PiecePath);
  const bool toStandardOutput = StreamsAccepted && state.TargetPath == StandardStreamName;
  // Two tests, no third: an existing ".ZZZ" is replaced.
  if (!state.TargetNamed && FileExists(state.TargetPath)) {
    state.TargetPath = state.BasePath + ".YYY";
    if (FileExists(state.TargetPath)) {
      state.TargetPath = state.BasePath + ".ZZZ";
    }
  }
  if (const auto refusal = toStandardOutput ? std::nullopt : TargetRefusal(state)) {
    return EndWithNotice(window.ShowNotice, *refusal, RunOutcome::Refused);
  }
  AssignPath(state.TargetFile, state.TargetPath);
  // The piece first, so that a missing first piece leaves no target behind.
  OpenExisting(state.PieceFile);
  RunLock lock;
  if (!lock.Take(state.PieceFile)) {
    return EndWithNotice(window.ShowNotice, HeldByAnotherRunText(state.PiecePath),
                         RunOutcome::Refused, state.PieceFile);
  }
  const OutputAccess access = OutputAccess::Of(state.PieceFile);
  // With a manifest beside them, the pieces are all checked before anything
  // is written, and each is copied only as it was checked.
  const std::vector<PieceName> names = LookUpPieceNames(state.BasePath);
  std::vector<FileMarks> checked;
  if (const auto manifest = ManifestOfSeries(state.BasePath)) {
    if (!manifest->Unusable.empty()) {
      return EndWithNotice(window.ShowNotice, manifest->Unusable, RunOutcome::Refused,
                           state.PieceFile);
    }
    PieceCheck check = CheckPieces(state.BasePath, names, *manifest, window.Progress);
    if (!check.Faults.empty()) {
      return EndWithNotice(window.ShowNotice, FaultsNotice(check, state.BasePath),
                           RunOutcome::Refused, state.PieceFile);
    }
    checked = std::move(check.Marks);
  }
  const PieceSeries series = LookAtSeries(state.BasePath, names);
  // Only a ".ZZZ" can be there already; it stays as it is unless the run
  // completes.
  const Naming naming = FileExists(state.TargetPath) ? Naming::Replacing : Naming::New;
  // Declared after the records, so that it is done with them first. Standard
  // output takes the bytes as they come.
  std::optional<ResultFiles> results;
  if (toStandardOutput) {
    OpenStandardOutput(state.TargetFile);
  } else if (results.emplace(state.TargetPath).Begin(state.TargetFile, access) ==
             OutputObstacle::NoRoom) {
    state.FileChosen = false;
    return EndWithNotice(window.ShowNotice, NoRoomText, RunOutcome::DiskFull, state.PieceFile);
  }
  // The target, whole or as far as it came, under its name and on the disk.
  const auto keepTarget = [&] {
    if (results) {
      results->Complete(state.TargetFile, naming);
      results->Finish();
    }
  };

  std::uint64_t seriesBytes = 0;
  for (const std::uint64_t length : series.Lengths) {
    seriesBytes += length;
  }
  ProgressTally tally(window.Progress, seriesBytes);
  for (;;) {
    // A piece that is not the one looked at is no part of the series seen.
    if (static_cast<std::uint64_t>(FileSizeOf(state.PieceFile)) !=
            series.Lengths[pieceNumber - 1] ||
        (!checked.empty() && (pieceNumber > static_cast<int>(checked.size()) ||
                              MarksWhenOpened(state.PieceFile) != checked[pieceNumber - 1]))) {
      throw FileChanged(state.PiecePath);
    }
    const CopyOutcome copied = CopyCounted(state.PieceFile, state.TargetFile,
                                           std::numeric_limits<std::uint64_t>::max(), tally);
    RequireUnchanged(state.PieceFile);
    if (copied.end == CopyEnd::TargetFull) {
      state.FileChosen = false;
      // A new target keeps what fitted; an old ".ZZZ" stays as it was.
      if (naming == Naming::New) {
        keepTarget();
      }
      return EndWithNotice(window.ShowNotice, NoRoomText, RunOutcome::DiskFull, state.PieceFile,
                           state.TargetFile);
    }
    CloseFile(state.PieceFile);
    ++pieceNumber;
    state.PiecePath = BasedPiecePath(state.BasePath, pieceNumber);
    if (pieceNumber > static_cast<int>(series.Lengths.size())) {
      break;
    }
    AssignPath(state.PieceFile, state.PiecePath);
    OpenExisting(state.PieceFile);
  }
  tally.Finish();
  keepTarget();
  if (state.TargetFile.IsOpen()) {
    CloseFile(state.TargetFile);
  }
  state.FileChosen = false;
  if (!series.Fault.empty()) {
    const std::string last = FileNameOf(BasedPiecePath(state.BasePath, pieceNumber - 1));
    const std::string first = FileNameOf(BasedPiecePath(state.BasePath, 1));
    window.ShowNotice(series.Fault + "; " + FileNameOf(state.TargetPath) + " holds " + first +
                      (pieceNumber - 1 > 1 ? " to " + last : ""));
    return RunOutcome::Incomplete;
  }
  window.SetFirstPieceText("select a new file");
  return RunOutcome::Completed;
}
