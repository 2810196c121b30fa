#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "publish/result_files.h"
#include "recovery/set_check.h"
#include "recovery/set_reading.h"

// What a repair of a set came to.
struct SetRepair {
  enum class Outcome {
    Repaired,      // every file that was not whole is written anew, whole
    TooFew,        // fewer recovery slices than lost ones
    Undetermined,  // the recovery slices at hand do not determine the lost ones
  };
  Outcome Result = Outcome::Repaired;
  std::uint64_t Lacking = 0;          // recovery slices that TooFew lacks
  std::vector<std::string> Repaired;  // the files written anew, in the set's order
};

// The memory that the lost slices rebuilt at once take, at most (or one
// slice, where that is larger).
inline constexpr std::uint64_t RebuildMemory = 128 * 1024 * 1024;

// Rebuilds the lost slices of the files checked from the recovery slices
// and the intact ones, spread over workers threads, as many at a time as
// rebuildMemory holds, and writes every file that is not whole anew as a
// result, named (replacing the damaged file) once whole and checked; the
// rest of the results' work is the caller's (ResultFiles::Finish).
// whileWorking is called now and then; what it throws ends the repair.
// Throws IoFailure, FileChanged, and Failure for rebuilt bytes that do not
// match their checks.
SetRepair RepairSet(const RecoverySetRead& read, const SetCheck& check, ResultFiles& results,
                    unsigned workers, const std::function<void()>& whileWorking,
                    std::uint64_t rebuildMemory = RebuildMemory);
