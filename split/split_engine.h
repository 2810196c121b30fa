#pragma once

#include <cstdint>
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
  Streams Inputs = Streams::Refused;   // whether the source may be a stream or "-"
  CopyWay Copying = CopyWay::Kernel;   // the buffered way: for tests that compare the two
  // The largest SplitFileSize the caller takes, for the advice it is given.
  std::uint32_t LargestSplitFileSize = 4 * 1024 * 1024 - 1;
};

// What the engine may do to its window.
struct SplitOperations {
  NoticeHook ShowNotice;
  ProgressHook Progress;  // may be empty
};

// The path of piece number of the state's series.
std::string PiecePathOf(const SplitState& state, int number);

// Cuts the file at SourcePath ("-" for standard input where streams are
// taken) into pieces of SplitFileSize KiB (1 to 4194303), written as
// PiecePathOf(state, 1), 2, ...: a source of L bytes gives L / P full pieces
// and one more of L % P bytes (empty when L is a multiple of P), P being the
// piece size in bytes. Each piece gets the source's access (OutputAccess) and
// appears under its name only once it is whole and on the disk; an existing
// file of that name is replaced, never written into. The source is opened
// read-only (OpenMode is left ReadOnly) and is never emptied or overwritten.
// The series is locked from the first step (SeriesLock), the source and the
// old and new first piece for the run.
//
// A run that does not complete never leaves old and new pieces that a join
// takes for a whole series: the name after a full piece is cleared before
// that piece is named, and an earlier manifest of the series
// (ManifestOfSeries) stays until the new series is complete. Then it is
// replaced by the new one (WriteManifest), kept when the new pieces are
// those it lists, or else removed and told. Files under the names after the
// last piece are left as they were and named in a notice (Incomplete: a
// join would take them in).
//
// With WriteManifest, a completed run writes ManifestPathOf(BasePathOf(piece
// 1)) last, as ManifestText gives it; the digests come from the source's
// bytes, hashed on a pool of workers while the pieces are written.
//
// Returns Completed after the last piece, all on the disk. DiskFull after
// the notice "not anough drive space for output file": the pieces before
// are whole, the one cut short has no name. Refused after a notice and
// before any piece is created when another run holds the series, the source
// or the first piece, when the source is one of its own pieces (also
// through a link), when a piece name is a symbolic link, a hard link or not
// a regular file (whose file is left as it was), or when it needs more than
// 999 pieces (the advice names a size up to LargestSplitFileSize). Such a
// name met later in the run, a 1000th piece of a source whose length could
// not be known, or one that ends before its length at the start, is refused
// too. Progress, when set, hears the bytes copied of the source's size
// every ProgressStep and at the end of a completed run. With WriteManifest,
// refused as well before any piece when the manifest's name is longer than
// a name may be, the source, a link, not a regular file, or a file that is
// no manifest of the series ("manifest name is a file that is no manifest of
// this series, not overwritten (NAME.sha256)"), or when the source's own
// name is one of the series' (IsNameOfSeries), which its line would
// contradict; and after the pieces when the manifest's name has become such;
// DiskFull when the disk has no room for the manifest. Throws FileChanged
// when the source is written to during the run (no piece holds new bytes),
// Interrupted where a ProgressStep ends after a stop signal
// (stop_signals.h), IoFailure else. However the run ends, SourceFile and
// PieceFile are left closed.
RunOutcome SplitFile(SplitState& state, const SplitOperations& window);
