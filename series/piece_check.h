#pragma once

#include <string>
#include <vector>

#include "fileio/file_record.h"
#include "series/manifest.h"
#include "series/piece_series.h"
#include "vocabulary/progress.h"

// What checking the pieces of a series against its manifest found.
struct PieceCheck {
  // One text for each piece that does not match, in the order of their
  // numbers: "data.003 is damaged: it does not match data.sha256", "data.002
  // is missing", "data.002 is not a regular file", "data.005 is not listed
  // in data.sha256".
  std::vector<std::string> Faults;
  // The pieces looked at: every number up to the highest that the manifest
  // lists or that names a file.
  int Pieces = 0;
  // The marks of pieces 1, 2, ... as they were hashed, when all match.
  std::vector<std::optional<FileMarks>> Marks;
};

// Checks the pieces of the series at basePath, whose names hold what
// LookUpPieceNames found, against the manifest, hashing
// the pieces at once on a pool of workers; a piece matches when every digest
// listed for it is its own. The hook hears the bytes hashed of the bytes to
// hash, as a copy's would. OpenMode is left ReadOnly. Throws IoFailure for a
// piece that cannot be read, FileChanged for one that changes while it is
// read, Interrupted when a stop signal comes.
PieceCheck CheckPieces(const std::string& basePath, const std::vector<PieceName>& names,
                       const Manifest& manifest, const ProgressHook& progress);

// The line after the faults: "4 pieces match data.sha256", "1 of 4 pieces
// does not match data.sha256".
std::string CheckSummary(const PieceCheck& check, const std::string& basePath);

// The faults in one notice, the first few of them by name.
std::string FaultsNotice(const PieceCheck& check, const std::string& basePath);
