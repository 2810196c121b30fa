#include "join_engine.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

#include "closed_on_exit.h"
#include "counted_copy.h"
#include "path_names.h"
#include "piece_naming.h"

namespace {

// The bytes of the pieces that the run will find, for the progress total.
std::uint64_t SeriesBytes(const JoinState& state) {
  std::uint64_t total = 0;
  std::string piecePath = state.PiecePath;
  for (int number = 1; number <= MaxPieceNumber && FileExists(piecePath); ++number) {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(piecePath, unknown);
    total += unknown ? 0 : size;
    piecePath = BasedPiecePath(state.BasePath, number + 1);
  }
  return total;
}

// The first piece of the series that the target name leads to: emptying the
// target would destroy that piece.
std::optional<std::string> PieceThatIsTheTarget(const JoinState& state) {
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
  // Two tests, no third: an existing ".ZZZ" is rewritten.
  if (FileExists(state.TargetPath)) {
    state.TargetPath = state.BasePath + ".YYY";
    if (FileExists(state.TargetPath)) {
      state.TargetPath = state.BasePath + ".ZZZ";
    }
  }
  // Creating would fail on a link anyway; the user is told why instead.
  if (IsSymbolicLink(state.TargetPath)) {
    window.ShowNotice("target name is a symbolic link, not overwritten (" +
                      FileNameOf(state.TargetPath) + ")");
    return RunOutcome::Refused;
  }
  if (const auto piece = PieceThatIsTheTarget(state)) {
    window.ShowNotice("target name is one of the pieces, not overwritten (" +
                      FileNameOf(state.TargetPath) + " is " + FileNameOf(*piece) + ")");
    return RunOutcome::Refused;
  }
  AssignPath(state.TargetFile, state.TargetPath);
  // The piece first, so that a missing first piece leaves no target behind.
  OpenExisting(state.PieceFile);
  CreateOrTruncate(state.TargetFile);

  ProgressTally tally(window.Progress, window.Progress ? SeriesBytes(state) : 0);
  for (;;) {
    const CopyOutcome copied = CopyCounted(state.PieceFile, state.TargetFile,
                                           std::numeric_limits<std::uint64_t>::max(), tally);
    if (copied.end == CopyEnd::TargetFull) {
      CloseFile(state.PieceFile);
      CloseFile(state.TargetFile);
      window.ShowNotice("Destination drive full or not ready");
      state.FileChosen = false;
      return RunOutcome::DiskFull;
    }
    CloseFile(state.PieceFile);
    ++pieceNumber;
    state.PiecePath = BasedPiecePath(state.BasePath, pieceNumber);
    // Past 999 every number has the one name ".max": the series ends there.
    if (pieceNumber > MaxPieceNumber || !FileExists(state.PiecePath)) {
      break;
    }
    AssignPath(state.PieceFile, state.PiecePath);
    OpenExisting(state.PieceFile);
  }
  tally.Finish();
  CloseFile(state.TargetFile);
  window.SetFirstPieceText("select a new file");
  state.FileChosen = false;
  return RunOutcome::Completed;
}
