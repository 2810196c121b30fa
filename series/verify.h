#pragma once

#include <string>
#include <vector>

#include "vocabulary/progress.h"

// What a check of a series against its manifest found.
struct Verification {
  // Why the pieces could not be checked: a name that is neither a first
  // piece, a manifest nor a recovery file, or a manifest or recovery files
  // they cannot be checked against (Manifest::Unusable,
  // RecoveryCheck::Refusal). Empty when they were checked.
  std::string Refusal;
  std::vector<std::string> Faults;  // one a piece that does not match (PieceCheck)
  std::string Summary;              // CheckSummary's line
};

// Checks the pieces of the series that file names (its first piece,
// NAME.001, its manifest, NAME.sha256, or a recovery file, NAME.par2 or
// NAME.volFIRST+COUNT.par2) against the manifest, the hook hearing the
// bytes hashed, or against the recovery files where a recovery file is
// named, or where a first piece is and no manifest lies beside it. Throws IoFailure when the
// manifest or a piece cannot be read (a missing manifest included), FileChanged, Interrupted.
Verification VerifySeries(const std::string& file, const ProgressHook& progress);
