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

// Rebuilds a file from the pieces BasedPiecePath(BasePath, 1), 2, 3, ... (the
// first is PiecePath as chosen; a run after a failure starts there again) up
// to the first number that names no regular file, and never beyond piece 999
// (no ".max" file is read). The target is TargetPath, or BasePath + ".YYY"
// when that exists, or BasePath + ".ZZZ" when both do; with TargetNamed,
// TargetPath alone, never over an existing file ("-": standard output). The
// target appears under its name only once complete and on the disk; an
// existing ".ZZZ" is replaced then, so a run that ends short leaves it as it
// was. Every piece is opened before the target is created, and the target
// gets only the access that each of them grants (OutputAccess::NarrowTo);
// each is copied only while it is the file, with the marks, it was then
// (else FileChanged). A symbolic link of another user among the names of
// the series is never followed (LookUpPieceNames). The first piece is
// locked for the run. OpenMode is left ReadOnly.
//
// When the manifest ManifestOfSeries(BasePath) lies beside the pieces,
// every piece is checked against it (CheckPieces) before the target is
// created, and each is copied only while it is as it was checked (else
// FileChanged): a piece that does not match ends the run Refused, with the
// faults in one notice (FaultsNotice) and nothing created. So does a
// manifest that names a piece in a line sha256sum cannot read, told by its
// Unusable text. A file at the manifest's name that names no piece is no
// manifest of the series: the pieces are joined as without one.
//
// Returns Completed once the last piece is in: PiecePath holds the first
// missing piece's path, the first-piece text is set to "select a new file"
// and FileChosen is cleared. Returns Incomplete, after a notice that tells
// the fault and what the target holds, when the pieces are no whole series
// (LookAtSeries): the target holds the pieces before the fault and
// FileChosen is cleared. Returns DiskFull after the notice "Destination drive
// full or not ready", also when the disk takes no new file: a new target
// holds what fitted, PiecePath the piece being read, FileChosen is cleared
// and the first-piece text is left.
//
// Returns Refused after a notice, with FileChosen left set, when a name of
// the series is another user's link ("NAME.004 is a symbolic link of
// another user, not followed"), when another run holds the first piece,
// when the first piece opens but is no regular file (a disk: "NAME.001 is
// not a regular file"), when the target name leads to a directory ("od is
// a directory": its last name, without a trailing "/"), is a symbolic link
// (dangling or not), a hard link or not a regular file ("target name is a
// symbolic link, not overwritten (NAME.xxx)", and likewise), the same file
// as a piece ("target name is one of the pieces, not overwritten (TARGET is
// PIECE)"), or a named target that exists, and when standard output is one
// of the pieces ("NAME.002 is a piece of the series, not written"): nothing
// is created or written.
//
// Progress, when set, hears the bytes joined of the sizes of the pieces
// every ProgressStep and at the end of a completed run. Throws FileChanged when a piece is written
// to while it is joined, Interrupted where a ProgressStep ends after a stop signal
// (stop_signals.h), IoFailure else (a missing first piece before any target
// exists);
// FileChosen is then left set and no target is named. However the run ends,
// TargetFile and PieceFile are left closed.
RunOutcome JoinFiles(JoinState& state, const JoinOperations& window);
