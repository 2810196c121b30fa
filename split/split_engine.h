#pragma once

#include <cstdint>
#include <string>

#include "fileio/file_record.h"
#include "fileio/progress.h"
#include "fileio/run_outcome.h"

// The Split window's selection and the engine's working storage.
struct SplitState {
  bool FileChosen = false;  // the window's; the engine leaves it alone
  FileRecord SourceFile;
  FileRecord PieceFile;
  std::string SourcePath;
  std::string PiecePath;               // the piece being written, or the last one
  std::uint32_t SplitFileSize = 1400;  // KiB per piece
  bool WriteManifest = false;          // also write the series' SHA-256 manifest
  // The largest SplitFileSize the caller takes, for the advice it is given.
  std::uint32_t LargestSplitFileSize = 4 * 1024 * 1024 - 1;
};

// What the engine may do to its window.
struct SplitOperations {
  NoticeHook ShowNotice;
  ProgressHook Progress;  // may be empty
};

// Cuts the file at SourcePath into pieces of SplitFileSize KiB (1 to
// 4194303), written beside it as SourcePiecePath(SourcePath, 1), 2, ...: a
// source of L bytes gives L / P full pieces and one more of L % P bytes
// (empty when L is a multiple of P), P being the piece size in bytes. Each
// piece gets the source's read and write permission bits. Existing files of
// those names are emptied first, each when the run reaches it. After a
// completed run, the pieces of an earlier split that continue the series (as
// a join would find them) are removed, and a notice names them and any it
// left. The source is opened
// read-only (OpenMode is left ReadOnly) and is never emptied or overwritten.
//
// With WriteManifest, a completed run writes ManifestPathOf(BasePathOf(piece
// 1)) last, as ManifestText gives it, in place of any manifest there; the
// digests come from the source's bytes, hashed on a pool of workers while
// the pieces are written. An earlier manifest of the series
// (ManifestOfSeries), which would condemn new pieces that differ from it, is
// removed by a run that writes pieces, however it ends, unless the run
// completes and the new pieces are those it lists (hashed for that when it
// lists as many as the run writes); a completed run's notice tells of it as
// of the stale pieces.
//
// Returns Completed after the last piece; DiskFull after the notice "not
// anough drive space for output file" (the pieces before are complete, the
// cut one holds what fitted), also when the disk takes no new piece file.
// Returns Refused after a notice and before any piece is created when the
// source is one of its own pieces (also through a link), when a piece name is
// a symbolic link, a hard link or not a regular file (whose file is left as
// it was), or when it needs more than 999 pieces (the advice names a size up
// to LargestSplitFileSize). A source that changes while it is split is
// refused for the same reasons as soon as the next piece would meet it, be a
// link or be the 1000th, and when it ends before its length at the start;
// the pieces before stay complete. With WriteManifest, refused as well
// before any piece when the manifest's name is the source, a link, not a
// regular file, or a file that is no manifest of the series ("manifest name
// is a file that is no manifest of this series, not overwritten
// (NAME.sha256)"), and after the pieces when it has become one; DiskFull
// when the disk has no room for the manifest. Progress, when set, hears the
// bytes copied of the source's size every ProgressStep and at the end of a
// completed run.
// Throws IoFailure; the pieces finished before stay on disk. However the run
// ends, SourceFile and PieceFile are left closed.
RunOutcome SplitFile(SplitState& state, const SplitOperations& window);
