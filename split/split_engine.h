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
  // Where the pieces go: BASE.001, BASE.002, ...; empty for beside the
  // source, under its name with the extension replaced.
  std::string PieceBase;
  std::string PiecePath;               // the piece being written, or the last one
  std::uint32_t SplitFileSize = 1400;  // KiB per piece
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

// Cuts the file at SourcePath into pieces of SplitFileSize KiB (1 to
// 4194303), written as PiecePathOf(state, 1), 2, ...: a
// source of L bytes gives L / P full pieces and one more of L % P bytes
// (empty when L is a multiple of P), P being the piece size in bytes. Each
// piece gets the source's read and write permission bits. Existing files of
// those names are emptied first, each when the run reaches it. After a
// completed run, the pieces of an earlier split that continue the series (as
// a join would find them) are removed, and a notice names them and any it
// left. The source is opened
// read-only (OpenMode is left ReadOnly) and is never emptied or overwritten.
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
// the pieces before stay complete. Progress, when set, hears the bytes copied
// of the source's size every ProgressStep and at the end of a completed run.
// Throws IoFailure; the pieces finished before stay on disk. However the run
// ends, SourceFile and PieceFile are left closed.
RunOutcome SplitFile(SplitState& state, const SplitOperations& window);
