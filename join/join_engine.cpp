#include "join/join_engine.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fileio/closed_on_exit.h"
#include "fileio/counted_copy.h"
#include "fileio/path_names.h"
#include "publish/largest_file.h"
#include "publish/output_access.h"
#include "publish/output_file.h"
#include "publish/result_files.h"
#include "publish/run_lock.h"
#include "series/manifest.h"
#include "series/piece_check.h"
#include "series/piece_series.h"
#include "series/recovery_series.h"
#include "split/piece_naming.h"
#include "vocabulary/failure.h"

namespace {

std::string PieceFileName(const JoinState& state, int number) {
  return FileNameOf(BasedPiecePath(state.BasePath, number));
}

// The number of the first name that holds, if one does.
template <typename Holds>
std::optional<int> FirstNameThat(std::span<const PieceName> names, Holds holds) {
  const auto found = std::ranges::find_if(names, holds);
  if (found == names.end()) {
    return std::nullopt;
  }
  return static_cast<int>(found - names.begin()) + 1;
}

// The number of the piece to be joined whose file is target, if one is:
// writing it would destroy that piece, or copy it into itself.
std::optional<int> PieceThatIs(const FileIdentity& target, std::span<const PieceName> pieces) {
  return FirstNameThat(pieces, [&](const PieceName& piece) { return piece.Identity == target; });
}

// Why the target name may not be written, if it may not.
std::optional<std::string> TargetRefusal(const JoinState& state,
                                         std::span<const PieceName> pieces) {
  // Named as "od" or "od/", a directory is no file to write.
  if (IsDirectory(state.TargetPath)) {
    return LastNameOf(state.TargetPath) + " is a directory";
  }
  const OutputObstacle obstacle = ObstacleAt(state.TargetPath, nullptr);
  const std::string name = FileNameOf(state.TargetPath);
  // A name the person gave is never written over.
  if (state.TargetNamed && obstacle == OutputObstacle::None && NameTaken(state.TargetPath)) {
    return "target file exists, not overwritten (" + name + ")";
  }
  // Creating would fail on a link anyway; the user is told why instead.
  if (obstacle == OutputObstacle::SymbolicLink) {
    return NotOverwrittenText(obstacle, "target name", name);
  }
  if (const auto target = IdentityAt(state.TargetPath)) {
    if (const auto piece = PieceThatIs(*target, pieces)) {
      return "target name is one of the pieces, not overwritten (" + name + " is " +
             PieceFileName(state, *piece) + ")";
    }
  }
  if (obstacle != OutputObstacle::None) {
    return NotOverwrittenText(obstacle, "target name", name);
  }
  return std::nullopt;
}

// Why the open standard output may not take the pieces, if it may not.
std::optional<std::string> StandardOutputRefusal(const JoinState& state,
                                                 std::span<const PieceName> pieces) {
  if (const auto piece = PieceThatIs(IdentityOf(state.TargetFile), pieces)) {
    return PieceFileName(state, *piece) + " is a piece of the series, not written";
  }
  return std::nullopt;
}

// What the pieces to be joined were when each was opened before anything
// is written.
struct OpenedPieces {
  OutputAccess Access;  // what every piece grants
  std::vector<std::optional<FileMarks>> Marks;
};

// Opens the pieces in turn, the first being open: the target is to let in
// nobody whom one of them keeps out. A piece that is not the file looked up
// is no part of the series seen. Leaves PiecePath at the first piece and
// PieceFile closed.
OpenedPieces OpenEachPiece(JoinState& state, std::span<const PieceName> pieces) {
  OpenedPieces opened{OutputAccess::Of(state.PieceFile), {}};
  for (int number = 1; number <= static_cast<int>(pieces.size()); ++number) {
    if (number > 1) {
      state.PiecePath = BasedPiecePath(state.BasePath, number);
      AssignPath(state.PieceFile, state.PiecePath);
      OpenExisting(state.PieceFile);
      opened.Access.NarrowTo(state.PieceFile);
    }
    const PieceName& name = pieces[number - 1];
    if (!HoldsFileOf(state.PieceFile, name.Identity) ||
        static_cast<std::uint64_t>(FileSizeOf(state.PieceFile)) != name.Length) {
      throw FileChanged(state.PiecePath);
    }
    opened.Marks.push_back(MarksWhenOpened(state.PieceFile));
  }
  CloseFile(state.PieceFile);
  state.PiecePath = BasedPiecePath(state.BasePath, 1);
  return opened;
}

constexpr const char* NoRoomText = "Destination drive full or not ready";

std::string TooLargeText(const JoinState& state, std::uint64_t length) {
  return FileNameOf(state.TargetPath) + " would be " + std::to_string(length) +
         " bytes; its file system takes no file of " + std::to_string(FatFileLimit) +
         " bytes (4 GiB) or more";
}

// Why the names of the series may not be opened, if they may not: one is
// a symbolic link of another user, or the first is no file to read (a FIFO
// would wait for a writer, a device never end; a directory fails at its
// opening, at once).
std::optional<std::string> RefusalOfTheNames(const JoinState& state,
                                             const std::vector<PieceName>& names) {
  if (const auto link = FirstNameThat(names, &PieceName::OtherUsersLink)) {
    return PieceFileName(state, *link) + " is a symbolic link of another user, not followed";
  }
  if (names.front().Found == PieceFound::SomethingElse && !IsDirectory(state.PiecePath)) {
    return LookAtSeries(state.BasePath, names).Fault;
  }
  return std::nullopt;
}

// Where a join whose target was not named writes: ".xxx", or ".YYY" when
// that is taken, or ".ZZZ" when both are. Two tests, no third: an existing
// ".ZZZ" is replaced.
void ChooseTargetName(JoinState& state) {
  if (!state.TargetNamed && FileExists(state.TargetPath)) {
    state.TargetPath = state.BasePath + ".YYY";
    if (FileExists(state.TargetPath)) {
      state.TargetPath = state.BasePath + ".ZZZ";
    }
  }
}

// Why the manifest beside the pieces keeps them from being joined, if it
// does: it cannot be read as sha256sum reads it, or a piece does not match
// it. The pieces must be as they were opened. Throws FileChanged.
std::optional<std::string> RefusalByManifest(const JoinState& state,
                                             const std::vector<PieceName>& names,
                                             const OpenedPieces& opened,
                                             const ProgressHook& progress) {
  const auto manifest = ManifestOfSeries(state.BasePath);
  if (!manifest) {
    return std::nullopt;
  }
  if (!manifest->Unusable.empty()) {
    return manifest->Unusable;
  }
  const PieceCheck check = CheckPieces(state.BasePath, names, *manifest, progress);
  if (!check.Faults.empty()) {
    return FaultsNotice(check, state.BasePath);
  }
  for (std::size_t i = 0; i < opened.Marks.size(); ++i) {
    if (i >= check.Marks.size() || check.Marks[i] != opened.Marks[i]) {
      throw FileChanged(BasedPiecePath(state.BasePath, static_cast<int>(i) + 1));
    }
  }
  return std::nullopt;
}

// Repairs damaged and missing pieces first where recovery files lie beside
// them, telling RepairText; why the join may not go on, if it may not: the
// recovery data is too little. Recovery files that hold no usable set are
// passed over, and the join goes on as it would without them.
std::optional<std::string> RefusalAfterRepair(JoinState& state) {
  if (!HasRecoveryFiles(state.BasePath)) {
    return std::nullopt;
  }
  const SeriesRepair repair = RepairLockedSeries(state.BasePath);
  if (!repair.Refusal.empty()) {
    return std::nullopt;
  }
  if (!repair.Whole) {
    return UnrepairedNotice(repair);
  }
  if (!repair.Repaired.empty()) {
    state.RepairText = repair.Summary;
  }
  return std::nullopt;
}

// Copies the pieces into the target in turn, each only as it was when it
// was opened before; false when the target's disk took fewer bytes, the
// piece being read then left open. Throws FileChanged.
bool CopyPieces(JoinState& state, std::span<const PieceName> pieces, const OpenedPieces& opened,
                ProgressTally& tally) {
  for (int number = 1; number <= static_cast<int>(pieces.size()); ++number) {
    state.PiecePath = BasedPiecePath(state.BasePath, number);
    AssignPath(state.PieceFile, state.PiecePath);
    OpenExisting(state.PieceFile);
    if (!HoldsFileOf(state.PieceFile, pieces[number - 1].Identity) ||
        MarksWhenOpened(state.PieceFile) != opened.Marks[number - 1]) {
      throw FileChanged(state.PiecePath);
    }
    const CopyOutcome copied =
        CopyCounted(state.PieceFile, state.TargetFile, std::numeric_limits<std::uint64_t>::max(),
                    tally, state.Copying);
    RequireUnchanged(state.PieceFile);
    if (copied.end == CopyEnd::TargetFull) {
      return false;
    }
    CloseFile(state.PieceFile);
  }
  state.PiecePath = BasedPiecePath(state.BasePath, static_cast<int>(pieces.size()) + 1);
  return true;
}

}  // namespace

void ChooseFirstPiece(JoinState& state, const std::string& path) {
  state.PiecePath = path;
  state.BasePath = BasePathOf(path);
  state.TargetPath = state.BasePath + ".xxx";
  state.FileChosen = true;
}

RunOutcome JoinFiles(JoinState& state, const JoinOperations& window) {
  const ClosedOnExit closed(state.TargetFile, state.PieceFile);
  OpenMode = AccessMode::ReadOnly;
  // Always from the first piece: a Start after a failure would otherwise go
  // on from the piece that failed, and the rebuilt file would lack the rest.
  state.PiecePath = BasedPiecePath(state.BasePath, 1);
  // No split may write the series while it is joined.
  SeriesLock seriesLock;
  if (!seriesLock.Take(state.BasePath)) {
    return EndWithNotice(window.ShowNotice, HeldByAnotherRunText(state.PiecePath),
                         RunOutcome::Refused);
  }
  const bool toStandardOutput =
      state.Output == Streams::Accepted && state.TargetPath == StandardStreamName;
  state.RepairText.clear();
  if (const auto refusal = RefusalAfterRepair(state)) {
    return EndWithNotice(window.ShowNotice, *refusal, RunOutcome::Refused);
  }
  ChooseTargetName(state);
  // Looked up before any piece is opened, so that no link of another user
  // is followed even that far.
  const std::vector<PieceName> names = LookUpPieceNames(state.BasePath);
  if (const auto refusal = RefusalOfTheNames(state, names)) {
    return EndWithNotice(window.ShowNotice, *refusal, RunOutcome::Refused);
  }
  AssignPath(state.PieceFile, state.PiecePath);
  // The piece first, so that a missing first piece leaves no target behind.
  OpenExisting(state.PieceFile);
  RunLock lock;
  if (!lock.Take(state.PieceFile)) {
    return EndWithNotice(window.ShowNotice, HeldByAnotherRunText(state.PiecePath),
                         RunOutcome::Refused, state.PieceFile);
  }
  const PieceSeries series = LookAtSeries(state.BasePath, names);
  if (series.Lengths.empty()) {
    // A first piece that opens but is no regular file (a disk), or that
    // came only after the names were looked up.
    if (series.Fault.empty()) {
      throw FileChanged(state.PiecePath);
    }
    return EndWithNotice(window.ShowNotice, series.Fault, RunOutcome::Refused, state.PieceFile);
  }
  const std::span<const PieceName> pieces(names.data(), series.Lengths.size());
  const OpenedPieces opened = OpenEachPiece(state, pieces);
  AssignPath(state.TargetFile, state.TargetPath);
  // Standard output, opened by the shell, may be a piece ("-o - >>
  // data.002"): it is looked at before the first byte.
  if (toStandardOutput) {
    OpenStandardOutput(state.TargetFile);
  }
  if (const auto refusal =
          toStandardOutput ? StandardOutputRefusal(state, pieces) : TargetRefusal(state, pieces)) {
    return EndWithNotice(window.ShowNotice, *refusal, RunOutcome::Refused, state.TargetFile);
  }
  // With a manifest beside them, the pieces are all checked before anything
  // is written, as they were opened.
  if (const auto refusal = RefusalByManifest(state, names, opened, window.Progress)) {
    return EndWithNotice(window.ShowNotice, *refusal, RunOutcome::Refused, state.TargetFile);
  }
  // Only a ".ZZZ" can be there already; it stays as it is unless the run
  // completes.
  const Naming naming = FileExists(state.TargetPath) ? Naming::Replacing : Naming::New;
  // Declared after the records, so that it is done with them first.
  // Standard output takes the bytes as they come: nothing there is named.
  ResultFiles results(toStandardOutput ? std::string_view{} : std::string_view{state.TargetPath});
  if (!toStandardOutput &&
      results.Begin(state.TargetFile, opened.Access) == OutputObstacle::NoRoom) {
    state.FileChosen = false;
    return EndWithNotice(window.ShowNotice, NoticeAbout(NoRoomText, state.TargetPath),
                         RunOutcome::DiskFull);
  }
  std::uint64_t seriesBytes = 0;
  for (const std::uint64_t length : series.Lengths) {
    seriesBytes += length;
  }
  // FAT32 holds no file of 4 GiB: asked before a byte is written.
  if (!toStandardOutput && !TakesLength(state.TargetFile, seriesBytes)) {
    return EndWithNotice(window.ShowNotice, TooLargeText(state, seriesBytes), RunOutcome::Refused,
                         state.TargetFile);
  }

  ProgressTally tally(window.Progress, seriesBytes);
  const bool copiedAll = CopyPieces(state, pieces, opened, tally);
  state.FileChosen = false;
  if (copiedAll) {
    tally.Finish();
  }
  // A new target keeps what fitted; an old ".ZZZ" stays as it was unless
  // the run completes.
  if (!toStandardOutput && (copiedAll || naming == Naming::New)) {
    results.Complete(state.TargetFile, naming);
  }
  if (!copiedAll) {
    return EndWithResults(results, window.ShowNotice, NoticeAbout(NoRoomText, state.TargetPath),
                          RunOutcome::DiskFull, state.PieceFile, state.TargetFile);
  }
  if (!series.Fault.empty()) {
    return EndWithResults(
        results, window.ShowNotice,
        series.Fault + "; " + FileNameOf(state.TargetPath) + " holds " + PieceFileName(state, 1) +
            (pieces.size() > 1 ? " to " + PieceFileName(state, static_cast<int>(pieces.size()))
                               : ""),
        RunOutcome::Incomplete, state.TargetFile);
  }
  results.Finish();
  if (state.TargetFile.IsOpen()) {
    CloseFile(state.TargetFile);
  }
  window.SetFirstPieceText("select a new file");
  return RunOutcome::Completed;
}
