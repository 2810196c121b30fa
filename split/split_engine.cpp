#include "split_engine.h"

#include <algorithm>
#include <optional>

#include "closed_on_exit.h"
#include "counted_copy.h"
#include "path_names.h"
#include "piece_naming.h"

namespace {

constexpr std::uint64_t BytesPerKiB = 1024;

// The smallest piece size in KiB at which sourceBytes fit in
// MaxPieceNumber pieces, counting the last, possibly empty, piece.
std::uint64_t SmallestFittingKiB(std::uint64_t sourceBytes) {
  return sourceBytes / (MaxPieceNumber * BytesPerKiB) + 1;
}

std::string TooManyPiecesText(std::uint64_t sourceBytes) {
  return "file needs more than " + std::to_string(MaxPieceNumber) +
         " pieces at this size; use a piece size of at least " +
         std::to_string(SmallestFittingKiB(sourceBytes)) + " Kb";
}

// Why the piece at piecePath may not be written, if it may not: a name that
// leads to the open source, or a symbolic link, whose file a user would not
// expect a split to empty.
std::optional<std::string> RefusalOf(const SplitState& state, const std::string& piecePath) {
  if (IsSameFile(state.SourceFile, piecePath)) {
    return "source file name collides with its piece names (" + FileNameOf(piecePath) + ")";
  }
  if (IsSymbolicLink(piecePath)) {
    return "piece name is a symbolic link, not overwritten (" + FileNameOf(piecePath) + ")";
  }
  return std::nullopt;
}

// The refusal of the first of pieces 1 to count that may not be written.
std::optional<std::string> RefusalOfAnyPiece(const SplitState& state, std::uint64_t count) {
  for (int number = 1; static_cast<std::uint64_t>(number) <= count; ++number) {
    if (auto refusal = RefusalOf(state, SourcePiecePath(state.SourcePath, number))) {
      return refusal;
    }
  }
  return std::nullopt;
}

}  // namespace

RunOutcome SplitFile(SplitState& state, const SplitOperations& window) {
  const ClosedOnExit closed(state.SourceFile, state.PieceFile);
  // The source is only read, so a file that may not be written can be split.
  OpenMode = AccessMode::ReadOnly;
  int pieceNumber = 1;
  state.PiecePath = SourcePiecePath(state.SourcePath, pieceNumber);
  AssignPath(state.SourceFile, state.SourcePath);
  AssignPath(state.PieceFile, state.PiecePath);
  OpenExisting(state.SourceFile);

  const std::uint64_t pieceBytes = std::uint64_t{state.SplitFileSize} * BytesPerKiB;
  const auto sourceBytes = static_cast<std::uint64_t>(FileSizeOf(state.SourceFile));
  const std::uint64_t pieceCount = sourceBytes / pieceBytes + 1;
  // The guards come before the first piece, so a refused run creates nothing.
  if (pieceCount > MaxPieceNumber) {
    window.ShowNotice(TooManyPiecesText(sourceBytes));
    CloseFile(state.SourceFile);
    return RunOutcome::Refused;
  }
  if (const auto refusal = RefusalOfAnyPiece(state, pieceCount)) {
    window.ShowNotice(*refusal);
    CloseFile(state.SourceFile);
    return RunOutcome::Refused;
  }

  ProgressTally tally(window.Progress, sourceBytes);
  for (;;) {
    // Asked again for every piece: a source that grows meets more names, and
    // a link may appear while the run goes on.
    if (const auto refusal = RefusalOf(state, state.PiecePath)) {
      window.ShowNotice(*refusal);
      CloseFile(state.SourceFile);
      return RunOutcome::Refused;
    }
    CreateOrTruncate(state.PieceFile);
    const CopyOutcome copied = CopyCounted(state.SourceFile, state.PieceFile, pieceBytes, tally);
    if (copied.end == CopyEnd::TargetFull) {
      window.ShowNotice("not anough drive space for output file");
      CloseFile(state.PieceFile);
      CloseFile(state.SourceFile);
      return RunOutcome::DiskFull;
    }
    if (copied.end == CopyEnd::SourceEnded) {
      break;
    }
    // The piece is full; the next is started before it is known whether the
    // source holds more, hence the empty last piece of an exact multiple.
    CloseFile(state.PieceFile);
    if (pieceNumber == MaxPieceNumber) {
      const std::uint64_t seen =
          std::max(tally.Done() + 1, static_cast<std::uint64_t>(FileSizeOf(state.SourceFile)));
      window.ShowNotice(TooManyPiecesText(seen));
      CloseFile(state.SourceFile);
      return RunOutcome::Refused;
    }
    ++pieceNumber;
    state.PiecePath = SourcePiecePath(state.SourcePath, pieceNumber);
    AssignPath(state.PieceFile, state.PiecePath);
  }
  tally.Finish();
  CloseFile(state.PieceFile);
  CloseFile(state.SourceFile);
  return RunOutcome::Completed;
}
