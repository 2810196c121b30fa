#include "split/split_engine.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "fileio/closed_on_exit.h"
#include "fileio/counted_copy.h"
#include "fileio/output_access.h"
#include "fileio/output_file.h"
#include "fileio/path_names.h"
#include "fileio/result_files.h"
#include "fileio/run_lock.h"
#include "split/manifest.h"
#include "split/piece_naming.h"
#include "split/split_manifest.h"

namespace {

constexpr std::uint64_t BytesPerKiB = 1024;

// The smallest piece size in KiB at which sourceBytes fit in
// MaxPieceNumber pieces, counting the last, possibly empty, piece.
std::uint64_t SmallestFittingKiB(std::uint64_t sourceBytes) {
  return sourceBytes / (MaxPieceNumber * BytesPerKiB) + 1;
}

// Advice the caller can follow: a size it takes, or none.
std::string TooManyPiecesText(const SplitState& state, std::uint64_t sourceBytes) {
  const std::uint64_t fitting = SmallestFittingKiB(sourceBytes);
  if (fitting > state.LargestSplitFileSize) {
    return "file is too large for " + std::to_string(MaxPieceNumber) +
           " pieces of the largest size (" + std::to_string(state.LargestSplitFileSize) + " Kb)";
  }
  return "file needs more than " + std::to_string(MaxPieceNumber) +
         " pieces at this size; use a piece size of at least " + std::to_string(fitting) + " Kb";
}

// The notice for a piece name that may not be written.
std::string RefusalText(OutputObstacle obstacle, const std::string& piecePath) {
  if (obstacle == OutputObstacle::GuardedFile) {
    return "source file name collides with its piece names (" + FileNameOf(piecePath) + ")";
  }
  return NotOverwrittenText(obstacle, "piece name", FileNameOf(piecePath));
}

// The names of pieces 1 to count.
std::vector<std::string> PiecePaths(const SplitState& state, std::uint64_t count) {
  std::vector<std::string> paths;
  for (int number = 1; static_cast<std::uint64_t>(number) <= count; ++number) {
    paths.push_back(PiecePathOf(state, number));
  }
  return paths;
}

// The refusal of the first of the pieces that may not be written.
std::optional<std::string> RefusalOfAnyPiece(const SplitState& state,
                                             const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (const OutputObstacle obstacle = ObstacleAt(path, &state.SourceFile);
        obstacle != OutputObstacle::None) {
      return RefusalText(obstacle, path);
    }
  }
  return std::nullopt;
}

// The notice of what became of the stale pieces: those removed, first to
// last, and those left, by name.
std::string StalePiecesText(const std::vector<std::string>& removed,
                            const std::vector<std::string>& kept) {
  std::string text;
  if (!removed.empty()) {
    const bool one = removed.size() == 1;
    text = "removed " + std::to_string(removed.size()) + (one ? " piece" : " pieces") +
           " of an earlier split (" + removed.front() + (one ? "" : " to " + removed.back()) + ")";
  }
  if (!kept.empty()) {
    const bool one = kept.size() == 1;
    std::string names = kept.front();
    for (std::size_t i = 1; i < kept.size(); ++i) {
      names += ", " + kept[i];
    }
    text += (text.empty() ? "left " : "; left ") + std::to_string(kept.size()) +
            (one ? " name that continues the series (" : " names that continue the series (") +
            names + "): a join would take " + (one ? "it" : "them") + " in";
  }
  return text;
}

// What became of the stale pieces: the notice that tells it (empty when
// there were none), and whether a join would now find the series whole.
struct StalePieces {
  std::string Text;
  bool AllRemoved = true;
};

// Pieces above the last one written that an earlier split left: a join
// would take them in as part of this series. Regular files of one name go;
// links, the source itself and names that cannot be removed stay, and are
// named.
StalePieces RemoveStalePieces(const SplitState& state, int lastNumber) {
  std::vector<std::string> removed, kept;
  // The series goes on as far as a join would take it.
  for (int number = lastNumber + 1; number <= MaxPieceNumber; ++number) {
    const std::string piecePath = PiecePathOf(state, number);
    if (!FileExists(piecePath)) {
      break;
    }
    const bool removable = ObstacleAt(piecePath, &state.SourceFile) == OutputObstacle::None;
    (removable && RemoveName(piecePath) ? removed : kept).push_back(FileNameOf(piecePath));
  }
  if (removed.empty() && kept.empty()) {
    return {};
  }
  return {StalePiecesText(removed, kept), kept.empty()};
}

constexpr const char* NoRoomText = "not anough drive space for output file";

// Ends a run that a notice explains: the pieces completed get their names,
// then the files are closed.
RunOutcome EndWith(SplitState& state, ResultFiles& results, const SplitOperations& window,
                   const std::string& notice, RunOutcome outcome) {
  results.Finish();
  return EndWithNotice(window.ShowNotice, notice, outcome, state.PieceFile, state.SourceFile);
}

// What a run holds for its length: its source and its first piece, old and
// new, so that no other split or join works on the same series meanwhile.
struct SeriesLocks {
  RunLock Source, OldFirstPiece, FirstPiece;
};

// Writes the pieces from the first on, the last one left open; a run that a
// notice ends is ended here, and how it ended is returned.
std::optional<RunOutcome> WritePieces(SplitState& state, const SplitOperations& window,
                                      ResultFiles& results, SeriesLocks& locks,
                                      std::uint64_t pieceBytes, const OutputAccess& access,
                                      ProgressTally& tally, PieceHashes* hashes) {
  for (int pieceNumber = 1;; ++pieceNumber) {
    state.PiecePath = PiecePathOf(state, pieceNumber);
    AssignPath(state.PieceFile, state.PiecePath);
    // Checked again as the run goes: a source that grows meets more names,
    // and a link or another file may appear while the run goes on.
    if (const OutputObstacle obstacle = ObstacleAt(state.PiecePath, &state.SourceFile);
        obstacle != OutputObstacle::None) {
      return EndWith(state, results, window, RefusalText(obstacle, state.PiecePath),
                     RunOutcome::Refused);
    }
    if (results.Begin(state.PieceFile, access) == OutputObstacle::NoRoom) {
      return EndWith(state, results, window, NoRoomText, RunOutcome::DiskFull);
    }
    if (pieceNumber == 1) {
      (void)locks.FirstPiece.Take(state.PieceFile);  // a new file: nobody else holds it
    }
    const CopyOutcome copied = CopyCounted(state.SourceFile, state.PieceFile, pieceBytes, tally);
    // A piece is named only when all of its bytes were read before any change.
    RequireUnchanged(state.SourceFile);
    if (hashes != nullptr) {
      hashes->AddPiece(tally.Done() - copied.copied, copied.copied);
    }
    if (copied.end == CopyEnd::SourceEnded) {
      return std::nullopt;
    }
    results.Complete(state.PieceFile, Naming::Replacing);
    if (copied.end == CopyEnd::TargetFull) {
      return EndWith(state, results, window, NoRoomText, RunOutcome::DiskFull);
    }
    // The piece is full; the next is started before it is known whether the
    // source holds more, hence the empty last piece of an exact multiple.
    if (pieceNumber == MaxPieceNumber) {
      const std::uint64_t seen =
          std::max(tally.Done() + 1, static_cast<std::uint64_t>(FileSizeOf(state.SourceFile)));
      return EndWith(state, results, window, TooManyPiecesText(state, seen), RunOutcome::Refused);
    }
  }
}

}  // namespace

std::string PiecePathOf(const SplitState& state, int number) {
  return state.PieceBase.empty() ? SourcePiecePath(state.SourcePath, number)
                                 : BasedPiecePath(state.PieceBase, number);
}

RunOutcome SplitFile(SplitState& state, const SplitOperations& window) {
  const ClosedOnExit closed(state.SourceFile, state.PieceFile);
  // The source is only read, so a file that may not be written can be split.
  OpenMode = AccessMode::ReadOnly;
  AssignPath(state.SourceFile, state.SourcePath);
  OpenExisting(state.SourceFile);

  const std::uint64_t pieceBytes = std::uint64_t{state.SplitFileSize} * BytesPerKiB;
  const auto sourceBytes = static_cast<std::uint64_t>(FileSizeOf(state.SourceFile));
  const std::uint64_t pieceCount = sourceBytes / pieceBytes + 1;
  const OutputAccess access = OutputAccess::Of(state.SourceFile);
  const std::string firstPiece = PiecePathOf(state, 1);
  const std::string basePath = BasePathOf(firstPiece);
  const std::string manifestPath = ManifestPathOf(basePath);
  // The guards come before the first piece, so a refused run creates nothing.
  if (pieceCount > MaxPieceNumber) {
    return EndWithNotice(window.ShowNotice, TooManyPiecesText(state, sourceBytes),
                         RunOutcome::Refused, state.SourceFile);
  }
  if (const auto refusal = RefusalOfAnyPiece(state, PiecePaths(state, pieceCount))) {
    return EndWithNotice(window.ShowNotice, *refusal, RunOutcome::Refused, state.SourceFile);
  }
  // The digests are made from the source's bytes where they lie, which a
  // stream cannot give twice.
  const bool seekable = LengthKnownAhead(state.SourceFile);
  if (state.WriteManifest && !seekable) {
    return EndWithNotice(
        window.ShowNotice,
        "a manifest is made from a file, not from a stream (" + FileNameOf(state.SourcePath) + ")",
        RunOutcome::Refused, state.SourceFile);
  }
  if (const auto refusal =
          state.WriteManifest ? ManifestRefusal(state.SourceFile, basePath) : std::nullopt) {
    return EndWithNotice(window.ShowNotice, *refusal, RunOutcome::Refused, state.SourceFile);
  }
  SeriesLocks locks;
  const bool sourceFree = locks.Source.Take(state.SourceFile);
  if (!sourceFree || !locks.OldFirstPiece.TakeAt(firstPiece)) {
    return EndWithNotice(window.ShowNotice,
                         HeldByAnotherRunText(sourceFree ? firstPiece : state.SourcePath),
                         RunOutcome::Refused, state.SourceFile);
  }

  // Declared before the results, so that it goes after they are named.
  EarlierManifest earlier(state.SourceFile, basePath);
  // Without a manifest to write, only an earlier one that lists as many
  // pieces can be borne out, and only by their digests.
  std::optional<PieceHashes> hashes;
  if (state.WriteManifest ||
      (seekable && earlier.Listed() && earlier.Listed()->Pieces.size() == pieceCount)) {
    hashes.emplace(state.SourceFile, sourceBytes, state.WriteManifest);
  }
  // Declared after the records, so that it is done with them first.
  ResultFiles results(firstPiece);
  ProgressTally tally(window.Progress, sourceBytes);
  if (const auto ended = WritePieces(state, window, results, locks, pieceBytes, access, tally,
                                     hashes ? &*hashes : nullptr)) {
    return *ended;
  }
  if (tally.Done() < sourceBytes) {
    return EndWith(state, results, window,
                   "source file became shorter during the split: " + std::to_string(tally.Done()) +
                       " of " + std::to_string(sourceBytes) + " bytes are in the pieces",
                   RunOutcome::Refused);
  }
  tally.Finish();
  results.Complete(state.PieceFile, Naming::Replacing);
  // The last piece holds what is left after the full ones.
  const auto lastNumber = static_cast<int>(tally.Done() / pieceBytes + 1);
  const StalePieces stale = RemoveStalePieces(state, lastNumber);
  std::string notice = stale.Text;
  bool whole = stale.AllRemoved;

  Sha256Digest sourceDigest{};
  std::vector<Sha256Digest> pieceDigests;
  if (hashes) {
    // The windows go on painting, and a stop signal stops the wait.
    std::tie(sourceDigest, pieceDigests) =
        hashes->Digests([&](std::uint64_t) { tally.StillWaiting(); });
    // The workers read the source too, some of it after the last piece.
    RequireUnchanged(state.SourceFile);
  }
  if (state.WriteManifest) {
    // Checked again: a link or another file may have come meanwhile.
    if (const auto refusal = ManifestRefusal(state.SourceFile, basePath)) {
      return EndWith(state, results, window, *refusal, RunOutcome::Refused);
    }
    const std::string text =
        ManifestText(basePath, pieceDigests, FileNameOf(state.SourcePath), sourceDigest);
    if (!WriteManifestFile(results, manifestPath, text, access)) {
      return EndWith(state, results, window, NoRoomText, RunOutcome::DiskFull);
    }
    earlier.Keep();  // the new one takes its place
  } else if (earlier.Listed() && earlier.BorneOutBy(pieceDigests)) {
    earlier.Keep();
  } else if (const auto removal = earlier.Remove(); removal != EarlierManifest::Removal::Gone) {
    const std::string name = FileNameOf(manifestPath);
    notice += (notice.empty() ? "" : "; ") +
              (removal == EarlierManifest::Removal::Removed
                   ? "removed the manifest of an earlier split (" + name + ")"
                   : "left the manifest of an earlier split (" + name +
                         "): it does not match the new pieces");
    whole = whole && removal == EarlierManifest::Removal::Removed;
  }
  // One sync of the directory makes the new names and the removals last.
  results.Finish();
  CloseFile(state.SourceFile);
  if (notice.empty()) {
    return RunOutcome::Completed;
  }
  window.ShowNotice(notice);
  return whole ? RunOutcome::Completed : RunOutcome::Incomplete;
}
