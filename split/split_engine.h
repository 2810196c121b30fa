#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fileio/copy_bytes.h"
#include "fileio/file_record.h"
#include "vocabulary/progress.h"
#include "vocabulary/run_outcome.h"

// The Split window's selection and the engine's working storage.
struct SplitState {
  bool FileChosen = false;  // the window's; the engine leaves it alone
  FileRecord SourceFile;
  FileRecord PieceFile;
  std::string SourcePath;
  // Where the pieces go: BASE.001, BASE.002, ...; empty for beside the
  // source, under its name with the extension replaced.
  std::string PieceBase;
  std::string PiecePath;               // the piece being written, or the last one
  std::uint32_t SplitFileSize = 1400;  // KiB per piece
  bool WriteManifest = false;          // also write the series' SHA-256 manifest
  // Also write a recovery set for this percentage of the pieces' slices (0:
  // none).
  unsigned RecoveryPercent = 0;
  // The figures of the recovery set a completed run wrote, in words.
  std::string RecoveryText;
  Streams Inputs = Streams::Refused;  // whether the source may be a stream or "-"
  CopyWay Copying = CopyWay::Kernel;  // the buffered way: for tests that compare the two
  // The largest SplitFileSize the caller takes, for the advice it is given.
  std::uint32_t LargestSplitFileSize = 4 * 1024 * 1024 - 1;
  // The refusal of a source that needs more than MaxPieceNumber pieces, in
  // the caller's words, given the smallest piece size in KiB that fits (none
  // when not even LargestSplitFileSize does); empty for the windows' words.
  std::function<std::string(std::optional<std::uint64_t> fittingKiB)> TooManyPiecesText;
};

// What the engine may do to its window.
struct SplitOperations {
  NoticeHook ShowNotice;
  ProgressHook Progress;  // may be empty
};

// The path of piece number of the state's series.
std::string PiecePathOf(const SplitState& state, int number);

// Cuts the file at SourcePath ("-" and pipes where Inputs takes streams)
// into pieces of SplitFileSize KiB, PiecePathOf(state, 1), 2, ...: L / P
// full pieces and one of L % P bytes (empty for a multiple). Each piece has
// the source's access and is named only once whole and on the disk, never
// written into; a piece cut short is never named. The source is never
// emptied or overwritten. The series is locked from the first step. A run
// that does not complete leaves no series that joins as whole: the name
// after a full piece is cleared before that piece is named, and an earlier
// manifest stays until the new series is complete. Files beyond the new
// series are left and named (Incomplete). With WriteManifest, the manifest
// is written after the pieces; with RecoveryPercent, the recovery set last,
// its figures told in RecoveryText.
//
// Completed, DiskFull ("not anough drive space for output file"), Refused
// (a notice; before any piece where it can be known) or Incomplete. Throws
// FileChanged, Interrupted and IoFailure. The refusals and faults, each with
// its test, are the rows of tests/FAULTS.md marked S. SourceFile and
// PieceFile are left closed.
RunOutcome SplitFile(SplitState& state, const SplitOperations& window);
