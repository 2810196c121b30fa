#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recovery/set_check.h"
#include "recovery/set_reading.h"

// The series beside its recovery files: what they tell of its pieces, and
// their repair.

// True when a recovery file of the series at basePath lies beside it.
bool HasRecoveryFiles(const std::string& basePath);

// The pieces of the series at basePath checked against its recovery files.
struct RecoveryCheck {
  // Why they cannot be checked: no recovery file, or none that holds a set
  // ("data.par2 cannot be used: no recovery file holds a whole main
  // packet"). Empty when they were checked.
  std::string Refusal;
  RecoverySetRead Read;
  SetCheck Check;
  // One text for each piece that is not whole, in the set's order:
  // "data.003 is missing", "data.004 is damaged: 2 of 48 slices do not
  // match data.par2".
  std::vector<std::string> Faults;
  // "21 pieces match data.par2", "2 of 21 pieces do not match data.par2;
  // 49 slices are lost and 97 recovery slices at hand, enough to repair
  // them", "...; 3 recovery slices too few to repair them".
  std::string Summary;
};

// Reads the recovery files of the series at basePath and checks its pieces
// against them, progress hearing the bytes read, and keeping the sum a
// repair wants with SliceSum::Kept. Throws IoFailure, FileChanged,
// Interrupted.
RecoveryCheck CheckWithRecovery(const std::string& basePath, const ProgressHook& progress = {},
                                SliceSum sum = SliceSum::None);

// What a repair of the series came to.
struct SeriesRepair {
  std::string Refusal;                // as RecoveryCheck's, or another run holds the series
  std::vector<std::string> Faults;    // what was found before the repair
  std::vector<std::string> Repaired;  // the pieces written anew
  // "data.003 and data.004 repaired from data.par2", "21 pieces match
  // data.par2: nothing to repair", or why it could not: "3 recovery slices
  // too few to repair 2 pieces".
  std::string Summary;
  bool Whole = false;  // the series is whole now
};

// Repairs the pieces of the series at basePath from its recovery files:
// each piece that is not whole is written anew, and takes its name once
// whole, checked and on the disk. The series is locked meanwhile. Throws
// IoFailure, FileChanged, Interrupted.
SeriesRepair RepairSeries(const std::string& basePath);

// The same, for a run that holds the series' lock already.
SeriesRepair RepairLockedSeries(const std::string& basePath);

// The notice of a repair that could not be made: the first few faults,
// then why ("data.003 is missing; data.009 is missing; 31 recovery slices
// too few to repair 2 pieces").
std::string UnrepairedNotice(const SeriesRepair& repair);
