#include "split/split_engine.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "fileio/closed_on_exit.h"
#include "fileio/counted_copy.h"
#include "fileio/path_names.h"
#include "publish/output_access.h"
#include "publish/output_file.h"
#include "publish/result_files.h"
#include "publish/run_lock.h"
#include "recovery/new_recovery_set.h"
#include "series/hash_pool.h"
#include "series/manifest.h"
#include "series/new_manifest.h"
#include "split/piece_naming.h"

namespace {

constexpr std::uint64_t BytesPerKiB = 1024;

std::uint64_t PieceBytesOf(const SplitState& state) {
  return std::uint64_t{state.SplitFileSize} * BytesPerKiB;
}

// The smallest piece size in KiB at which sourceBytes fit in
// MaxPieceNumber pieces, counting the last, possibly empty, piece.
std::uint64_t SmallestFittingKiB(std::uint64_t sourceBytes) {
  return sourceBytes / (MaxPieceNumber * BytesPerKiB) + 1;
}

// Advice the caller can follow: a size it takes, or none; in its own words
// where it has them.
std::string TooManyPiecesText(const SplitState& state, std::uint64_t sourceBytes) {
  const std::uint64_t fitting = SmallestFittingKiB(sourceBytes);
  const bool fits = fitting <= state.LargestSplitFileSize;
  if (state.TooManyPiecesText) {
    return state.TooManyPiecesText(fits ? std::optional(fitting) : std::nullopt);
  }
  if (!fits) {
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

// The refusal of the first of pieces 1 to count that may not be written.
std::optional<std::string> RefusalOfAnyPiece(const SplitState& state, std::uint64_t count) {
  const auto listed = PieceNumbersListedBeside(PiecePathOf(state, 1));
  for (int number = 1; static_cast<std::uint64_t>(number) <= count; ++number) {
    if (!MayHoldPiece(listed, number)) {
      continue;
    }
    const std::string path = PiecePathOf(state, number);
    if (const OutputObstacle obstacle = ObstacleAt(path, &state.SourceFile);
        obstacle != OutputObstacle::None) {
      return RefusalText(obstacle, path);
    }
  }
  return std::nullopt;
}

// The notice for the files that continue the series beyond its last piece,
// which a join would take as part of it: they are not the run's to remove.
std::string LeftBeyondText(const std::vector<std::string>& names) {
  if (names.size() == 1) {
    return names.front() + ", beyond the new series, is left as it was";
  }
  return names.front() + " and " + std::to_string(names.size() - 1) +
         " more, beyond the new series, are left as they were";
}

// The names after the last piece, up to the last a join looks at, that hold
// a file.
std::vector<std::string> NamesBeyond(const SplitState& state, int lastNumber) {
  std::vector<std::string> names;
  const auto listed = PieceNumbersListedBeside(PiecePathOf(state, 1));
  for (int number = lastNumber + 1; number <= MaxPieceNumber; ++number) {
    const std::string piecePath = PiecePathOf(state, number);
    if (MayHoldPiece(listed, number) && NameTaken(piecePath)) {
      names.push_back(FileNameOf(piecePath));
    }
  }
  return names;
}

constexpr const char* NoRoomText = "not anough drive space for output file";

// Ends a split that a notice explains: the pieces completed get their
// names, then its files are closed.
RunOutcome EndWith(SplitState& state, ResultFiles& results, const SplitOperations& window,
                   const std::string& notice, RunOutcome outcome) {
  return EndWithResults(results, window.ShowNotice, notice, outcome, state.PieceFile,
                        state.SourceFile);
}

// What a run holds for its length: its series from the first step, and
// its source and its first piece, old and new, so that no other split or
// join works on the same files meanwhile.
struct SeriesLocks {
  SeriesLock Series;
  RunLock Source, OldFirstPiece, FirstPiece;
};

// Clears the name of the piece after a full one, which the new series will
// take: until then an earlier split's piece there would make the pieces
// named so far join as a whole series of two sources. A name the run may
// not write ends it with that refusal.
std::optional<std::string> ClearNextName(const SplitState& state, int nextNumber) {
  const std::string path = PiecePathOf(state, nextNumber);
  bool fileThere = false;
  if (const OutputObstacle obstacle = ObstacleAt(path, &state.SourceFile, fileThere);
      obstacle != OutputObstacle::None) {
    return RefusalText(obstacle, path);
  }
  if (fileThere) {
    RemoveIfThere(path);
  }
  return std::nullopt;
}

// Writes the pieces from the first on, the last one left open; a run that a
// notice ends is ended here, and how it ended is returned. A piece is named
// only when it is whole and the name after it holds nothing of an earlier
// split; a piece cut short is never named.
std::optional<RunOutcome> WritePieces(SplitState& state, const SplitOperations& window,
                                      ResultFiles& results, SeriesLocks& locks,
                                      const OutputAccess& access, ProgressTally& tally,
                                      PieceHashes* hashes) {
  const std::uint64_t pieceBytes = PieceBytesOf(state);
  for (int pieceNumber = 1;; ++pieceNumber) {
    state.PiecePath = PiecePathOf(state, pieceNumber);
    AssignPath(state.PieceFile, state.PiecePath);
    // Looked at again: a link or another file may have come since the checks
    // before any piece. Every later name was looked at, as the name after a
    // full piece, just before (ClearNextName).
    const OutputObstacle obstacle =
        pieceNumber == 1 ? ObstacleAt(state.PiecePath, &state.SourceFile) : OutputObstacle::None;
    if (obstacle != OutputObstacle::None) {
      return EndWith(state, results, window, RefusalText(obstacle, state.PiecePath),
                     RunOutcome::Refused);
    }
    if (results.Begin(state.PieceFile, access) == OutputObstacle::NoRoom) {
      return EndWith(state, results, window, NoRoomText, RunOutcome::DiskFull);
    }
    if (pieceNumber == 1) {
      (void)locks.FirstPiece.Take(state.PieceFile);  // a new file: nobody else holds it
    }
    const CopyOutcome copied =
        CopyCounted(state.SourceFile, state.PieceFile, pieceBytes, tally, state.Copying);
    // A piece is named only when all of its bytes were read before any change.
    RequireUnchanged(state.SourceFile);
    if (copied.end == CopyEnd::TargetFull) {
      return EndWith(state, results, window, NoRoomText, RunOutcome::DiskFull);
    }
    if (hashes != nullptr) {
      hashes->AddPiece(tally.Done() - copied.copied, copied.copied);
    }
    if (copied.end == CopyEnd::SourceEnded) {
      return std::nullopt;
    }
    // The piece is full; the next is started before it is known whether the
    // source holds more, hence the empty last piece of an exact multiple.
    if (pieceNumber == MaxPieceNumber) {
      results.Complete(state.PieceFile, Naming::Replacing);
      const std::uint64_t seen =
          std::max(tally.Done() + 1, static_cast<std::uint64_t>(FileSizeOf(state.SourceFile)));
      return EndWith(state, results, window, TooManyPiecesText(state, seen), RunOutcome::Refused);
    }
    if (const auto refusal = ClearNextName(state, pieceNumber + 1)) {
      return EndWith(state, results, window, *refusal, RunOutcome::Refused);
    }
    results.Complete(state.PieceFile, Naming::Replacing);
  }
}

// The pieces' bytes in the source, the empty last one left out.
std::vector<CoveredFile> CoveredPieces(const SplitState& state, std::uint64_t sourceBytes) {
  std::vector<CoveredFile> pieces;
  const std::uint64_t pieceBytes = PieceBytesOf(state);
  for (std::uint64_t offset = 0; offset < sourceBytes; offset += pieceBytes) {
    const auto number = static_cast<int>(offset / pieceBytes + 1);
    pieces.push_back({FileNameOf(PiecePathOf(state, number)), offset,
                      std::min(pieceBytes, sourceBytes - offset)});
  }
  return pieces;
}

// The figures of the recovery set for a source of sourceBytes.
RecoveryFigures RecoveryFiguresOf(const SplitState& state, std::uint64_t sourceBytes) {
  std::vector<std::uint64_t> lengths;
  for (const CoveredFile& piece : CoveredPieces(state, sourceBytes)) {
    lengths.push_back(piece.Length);
  }
  return FiguresFor(lengths, PieceBytesOf(state), state.RecoveryPercent);
}

// "5 slices", "1 slice".
std::string Counted(std::uint64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "recovery data: 96 recovery slices of 10488 bytes for 10% of 954 slices
// in the pieces; a full piece holds 50".
std::string RecoveryFiguresText(const RecoveryFigures& figures, unsigned percent,
                                std::uint64_t pieceBytes) {
  const std::uint64_t perPiece = (pieceBytes + figures.SliceSize - 1) / figures.SliceSize;
  return "recovery data: " + Counted(figures.RecoverySlices, "recovery slice") + " of " +
         std::to_string(figures.SliceSize) + " bytes for " + std::to_string(percent) + "% of " +
         Counted(figures.InputSlices, "slice") + " in the pieces; a full piece holds " +
         std::to_string(std::min(perPiece, figures.InputSlices));
}

// Why no piece may be written, if none may: all that can be known before
// the first piece, so that a refused run creates nothing.
std::optional<std::string> RefusalBeforeAnyPiece(const SplitState& state, std::uint64_t sourceBytes,
                                                 std::uint64_t pieceCount, bool seekable,
                                                 const std::string& basePath) {
  if (pieceCount > MaxPieceNumber) {
    return TooManyPiecesText(state, sourceBytes);
  }
  if (auto refusal = RefusalOfAnyPiece(state, pieceCount)) {
    return refusal;
  }
  if (state.RecoveryPercent != 0) {
    if (!seekable) {
      return "recovery data is made from a file, not from a stream (" +
             FileNameOf(state.SourcePath) + ")";
    }
    if (sourceBytes == 0) {
      return "an empty file has no bytes to recover (" + FileNameOf(state.SourcePath) + ")";
    }
    if (auto refusal =
            RecoveryRefusal(state.SourceFile, basePath, RecoveryFiguresOf(state, sourceBytes))) {
      return refusal;
    }
  }
  if (!state.WriteManifest) {
    return std::nullopt;
  }
  // The digests are made from the source's bytes where they lie, which a
  // stream cannot give twice.
  if (!seekable) {
    return "a manifest is made from a file, not from a stream (" + FileNameOf(state.SourcePath) +
           ")";
  }
  return ManifestRefusal(state.SourceFile, basePath);
}

// The notice's words for what became of an earlier manifest, if anything.
std::string EarlierManifestText(EarlierManifest::Removal removal, const std::string& basePath) {
  const std::string name = FileNameOf(ManifestPathOf(basePath));
  if (removal == EarlierManifest::Removal::Removed) {
    return "removed the manifest of an earlier split (" + name + ")";
  }
  return "left the manifest of an earlier split (" + name + "): it does not match the new pieces";
}

// What a split settles once every piece is written.
struct Settling {
  ResultFiles& Results;
  ProgressTally& Tally;
  std::optional<PieceHashes>& Hashes;
  EarlierManifest& Earlier;
  const OutputAccess& Access;
  std::string BasePath;
  std::vector<std::string> EarlierRecovery;  // the recovery files removed
  std::optional<RecoveryMaking>& Recovery;
};

// Settles the series: the last piece named, the files beyond it told, the
// manifest written or the earlier one kept or removed, and every name made
// to last.
RunOutcome SettleSeries(SplitState& state, const SplitOperations& window, Settling run) {
  run.Tally.Finish();
  run.Results.Complete(state.PieceFile, Naming::Replacing);
  // The last piece holds what is left after the full ones.
  const auto lastNumber = static_cast<int>(run.Tally.Done() / PieceBytesOf(state) + 1);
  const std::vector<std::string> beyond = NamesBeyond(state, lastNumber);
  std::string notice = beyond.empty() ? "" : LeftBeyondText(beyond);
  bool whole = beyond.empty();

  Sha256Digest sourceDigest{};
  std::vector<Sha256Digest> pieceDigests;
  if (run.Hashes) {
    // The windows go on painting, and a stop signal stops the wait.
    std::tie(sourceDigest, pieceDigests) =
        run.Hashes->Digests([&](std::uint64_t) { run.Tally.StillWaiting(); });
    // The workers read the source too, some of it after the last piece.
    RequireUnchanged(state.SourceFile);
  }
  if (state.WriteManifest) {
    // Checked again: a link or another file may have come meanwhile.
    if (const auto refusal = ManifestRefusal(state.SourceFile, run.BasePath)) {
      return EndWith(state, run.Results, window, *refusal, RunOutcome::Refused);
    }
    // "-" names no file that sha256sum could check.
    const std::string sourceName =
        state.SourcePath == StandardStreamName ? "" : FileNameOf(state.SourcePath);
    const std::string text = ManifestText(run.BasePath, pieceDigests, sourceName, sourceDigest);
    if (!WriteManifestFile(run.Results, ManifestPathOf(run.BasePath), text, run.Access)) {
      return EndWith(state, run.Results, window, NoRoomText, RunOutcome::DiskFull);
    }
  } else if (!run.Earlier.Listed() || !run.Earlier.BorneOutBy(pieceDigests)) {
    // The pieces are named first: until they all are, the manifest condemns
    // the mix.
    run.Results.Finish();
    if (const auto removal = run.Earlier.Remove(); removal != EarlierManifest::Removal::Gone) {
      notice += (notice.empty() ? "" : "; ") + EarlierManifestText(removal, run.BasePath);
      whole = whole && removal == EarlierManifest::Removal::Removed;
    }
  }
  if (state.RecoveryPercent != 0) {
    const std::uint64_t sourceBytes = run.Tally.Done();
    const RecoveryFigures figures = RecoveryFiguresOf(state, sourceBytes);
    // Checked again: a link or another file may have come meanwhile.
    if (const auto refusal = RecoveryRefusal(state.SourceFile, run.BasePath, figures)) {
      return EndWith(state, run.Results, window, *refusal, RunOutcome::Refused);
    }
    if (!run.Recovery->Write(run.Results, run.Access, [&] { run.Tally.StillWaiting(); })) {
      return EndWith(state, run.Results, window, NoRoomText, RunOutcome::DiskFull);
    }
    RequireUnchanged(state.SourceFile);
    state.RecoveryText = RecoveryFiguresText(figures, state.RecoveryPercent, PieceBytesOf(state));
    // Those written anew are no news.
    std::erase(run.EarlierRecovery, FileNameOf(RecoveryIndexPathOf(run.BasePath)));
    for (const RecoveryFile& file : RecoveryFilesFor(run.BasePath, figures)) {
      std::erase(run.EarlierRecovery, FileNameOf(file.Path));
    }
  }
  if (!run.EarlierRecovery.empty()) {
    const std::size_t more = run.EarlierRecovery.size() - 1;
    notice += std::string(notice.empty() ? "" : "; ") +
              "removed the recovery files of an earlier split (" + run.EarlierRecovery.front() +
              (more == 0 ? "" : " and " + std::to_string(more) + " more") + ")";
  }
  // One sync of the directory makes the new names and the removal last.
  run.Results.Finish();
  CloseFile(state.SourceFile);
  if (notice.empty()) {
    return RunOutcome::Completed;
  }
  window.ShowNotice(notice);
  return whole ? RunOutcome::Completed : RunOutcome::Incomplete;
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
  OpenExisting(state.SourceFile, state.Inputs);

  const std::string firstPiece = PiecePathOf(state, 1);
  const std::string basePath = BasePathOf(firstPiece);
  SeriesLocks locks;
  const bool sourceFree = locks.Source.Take(state.SourceFile);
  if (!sourceFree || !locks.Series.Take(basePath)) {
    return EndWithNotice(window.ShowNotice,
                         HeldByAnotherRunText(sourceFree ? firstPiece : state.SourcePath),
                         RunOutcome::Refused, state.SourceFile);
  }
  const auto sourceBytes = static_cast<std::uint64_t>(FileSizeOf(state.SourceFile));
  const std::uint64_t pieceCount = sourceBytes / PieceBytesOf(state) + 1;
  const bool seekable = LengthKnownAhead(state.SourceFile);
  if (const auto refusal =
          RefusalBeforeAnyPiece(state, sourceBytes, pieceCount, seekable, basePath)) {
    return EndWithNotice(window.ShowNotice, *refusal, RunOutcome::Refused, state.SourceFile);
  }
  // A run on an older version without the series lock holds the first piece.
  if (!locks.OldFirstPiece.TakeAt(firstPiece)) {
    return EndWithNotice(window.ShowNotice, HeldByAnotherRunText(firstPiece), RunOutcome::Refused,
                         state.SourceFile);
  }

  // An earlier manifest stays until the new series is complete, so that it
  // condemns a mix of old and new pieces that a run cut short leaves.
  EarlierManifest earlier(state.SourceFile, basePath);
  // Without a manifest to write, only an earlier one that lists as many
  // pieces can be borne out, and only by their digests.
  std::optional<PieceHashes> hashes;
  if (state.WriteManifest ||
      (seekable && earlier.Listed() && earlier.Listed()->Pieces.size() == pieceCount)) {
    hashes.emplace(state.SourceFile, sourceBytes, state.WriteManifest);
  }
  const OutputAccess access = OutputAccess::Of(state.SourceFile);
  // An earlier split's recovery files go before any new piece is named:
  // they would rebuild new pieces into old ones.
  std::vector<std::string> earlierRecovery = RemoveEarlierRecoveryFiles(state.SourceFile, basePath);
  // The recovery data is made from the source beside the copying of the
  // pieces, which leaves the processors to it.
  std::optional<RecoveryMaking> recovery;
  if (state.RecoveryPercent != 0) {
    recovery.emplace(state.SourceFile, CoveredPieces(state, sourceBytes),
                     RecoveryFiguresOf(state, sourceBytes), basePath, UsableProcessors());
  }
  // Declared after the records, so that it is done with them first.
  ResultFiles results(firstPiece);
  ProgressTally tally(window.Progress, sourceBytes);
  if (const auto ended =
          WritePieces(state, window, results, locks, access, tally, hashes ? &*hashes : nullptr)) {
    return *ended;
  }
  if (tally.Done() < sourceBytes) {
    return EndWith(state, results, window,
                   "source file became shorter during the split: " + std::to_string(tally.Done()) +
                       " of " + std::to_string(sourceBytes) + " bytes are in the pieces",
                   RunOutcome::Refused);
  }
  return SettleSeries(
      state, window,
      {results, tally, hashes, earlier, access, basePath, std::move(earlierRecovery), recovery});
}
