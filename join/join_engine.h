#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fileio/copy_bytes.h"
#include "fileio/file_record.h"
#include "split/piece_naming.h"
#include "vocabulary/progress.h"
#include "vocabulary/run_outcome.h"

// The Join window's selection and the engine's working storage.
struct JoinState {
  std::string PiecePath;   // the chosen first piece; after a run, where it stopped
  std::string TargetPath;  // BasePath + ".xxx"; after a run, the name written
  std::string BasePath;    // the first piece's path less its last four characters
  // TargetPath was named by the person: it is written only where nothing is,
  // and "-" is standard output where streams are taken.
  bool TargetNamed = false;
  Streams Output = Streams::Refused;  // whether a named target "-" is standard output
  CopyWay Copying = CopyWay::Kernel;  // the buffered way: for tests that compare the two
  FileRecord TargetFile, PieceFile;
  bool FileChosen = false;  // cleared at both orderly ends
  // The pieces a run repaired from their recovery files before it joined
  // them, in words ("data.003 repaired from data.par2"); empty for none.
  std::string RepairText;
};

// Makes path (a first piece's name) the selection: PiecePath, BasePath,
// TargetPath = BasePath + ".xxx", FileChosen.
void ChooseFirstPiece(JoinState& state, const std::string& path);

// What the engine may do to its window.
struct JoinOperations {
  NoticeHook ShowNotice;
  std::function<void(const std::string&)> SetFirstPieceText;
  ProgressHook Progress;  // may be empty
};

// Rebuilds a file from the pieces BasedPiecePath(BasePath, 1), 2, ... up to
// the first number that names no regular file (999 at most), always from
// the first. The target is TargetPath, else ".YYY", else ".ZZZ" (replaced
// only by a completed run); with TargetNamed, TargetPath alone, never over
// a file ("-" standard output where Output takes streams). It is named only
// once whole and on the disk, and lets in nobody that a piece keeps out.
// With recovery files beside them, damaged and missing pieces are repaired
// from those first (RepairText), and a series they cannot repair is
// refused; with a manifest beside them, every piece is checked against it
// then.
//
// Completed: FileChosen cleared, "select a new file". Incomplete: the
// pieces are no whole series (the notice says what the target holds).
// DiskFull: "Destination drive full or not ready". Refused: a notice, and
// nothing created (FileChosen stays). Throws FileChanged, Interrupted and
// IoFailure. The refusals and faults, each with its test, are the rows of
// tests/FAULTS.md marked J. TargetFile and PieceFile are left closed.
RunOutcome JoinFiles(JoinState& state, const JoinOperations& window);
