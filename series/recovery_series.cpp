#include "series/recovery_series.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "fileio/path_names.h"
#include "publish/result_files.h"
#include "publish/run_lock.h"
#include "recovery/new_recovery_set.h"
#include "recovery/set_repair.h"
#include "series/hash_pool.h"
#include "vocabulary/stop_signals.h"

namespace {

// A notice names this many faults, as a manifest's does.
constexpr std::size_t NamedFaults = 5;

std::string IndexName(const std::string& basePath) {
  return FileNameOf(RecoveryIndexPathOf(basePath));
}

std::string Counted(std::uint64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string FaultOf(const FileFound& found, const SetFile& expected, const std::string& index) {
  const std::string name = FileNameOf(found.Path);
  if (found.Found == FileFound::State::Missing) {
    return name + " is missing";
  }
  const auto lost = static_cast<std::uint64_t>(std::ranges::count(found.SliceIntact, false));
  if (lost == 0) {
    return name + " is damaged: it is longer than " + index + " says";
  }
  return name + " is damaged: " + std::to_string(lost) + " of " +
         Counted(expected.Slices.size(), "slice") + (lost == 1 ? " does" : " do") + " not match " +
         index;
}

std::string PiecesText(std::size_t count) {
  return Counted(count, "piece");
}

}  // namespace

bool HasRecoveryFiles(const std::string& basePath) {
  std::error_code error;
  for (const std::string& path : RecoveryFilesBeside(basePath)) {
    if (std::filesystem::is_regular_file(path, error)) {
      return true;
    }
  }
  return false;
}

RecoveryCheck CheckWithRecovery(const std::string& basePath, const ProgressHook& progress,
                                SliceSum sum) {
  RecoveryCheck result;
  const std::string index = IndexName(basePath);
  if (!HasRecoveryFiles(basePath)) {
    result.Refusal = "no recovery file of the series lies beside it (" + index + ")";
    return result;
  }
  result.Read = ReadRecoverySet(RecoveryFilesBeside(basePath));
  if (!result.Read.Refusal.empty()) {
    result.Refusal = index + " cannot be used: " + result.Read.Refusal;
    return result;
  }
  const std::string directory = basePath.substr(0, basePath.rfind('/') + 1);
  result.Check = CheckSet(result.Read, directory, UsableProcessors(), progress, sum);
  std::size_t notWhole = 0;
  for (std::size_t k = 0; k < result.Check.Files.size(); ++k) {
    const FileFound& found = result.Check.Files[k];
    if (found.Found != FileFound::State::Whole) {
      result.Faults.push_back(FaultOf(found, result.Read.Set.Files[k], index));
      ++notWhole;
    }
  }
  // In the order of the pieces' numbers, not of the set's.
  std::ranges::sort(result.Faults);
  const std::size_t pieces = result.Check.Files.size();
  if (notWhole == 0) {
    result.Summary = PiecesText(pieces) + (pieces == 1 ? " matches " : " match ") + index;
    return result;
  }
  const SetCheck& check = result.Check;
  result.Summary = std::to_string(notWhole) + " of " + PiecesText(pieces) +
                   (notWhole == 1 ? " does" : " do") + " not match " + index + "; " +
                   Counted(check.LostSlices, "slice") + (check.LostSlices == 1 ? " is" : " are") +
                   " lost and " + Counted(check.RecoverySlices, "recovery slice") + " at hand, ";
  result.Summary += check.Repairable()
                        ? "enough to repair them"
                        : Counted(check.LostSlices - check.RecoverySlices, "recovery slice") +
                              " too few to repair them";
  return result;
}

SeriesRepair RepairSeries(const std::string& basePath) {
  SeriesLock lock;
  if (!lock.Take(basePath)) {
    SeriesRepair repair;
    repair.Refusal = HeldByAnotherRunText(basePath + ".001");
    return repair;
  }
  return RepairLockedSeries(basePath);
}

std::string UnrepairedNotice(const SeriesRepair& repair) {
  std::string text;
  const std::size_t named = std::min<std::size_t>(repair.Faults.size(), NamedFaults);
  for (std::size_t k = 0; k < named; ++k) {
    text += repair.Faults[k] + "; ";
  }
  if (const std::size_t more = repair.Faults.size() - named; more > 0) {
    text += "and " + Counted(more, "more piece") + "; ";
  }
  return text + repair.Summary;
}

SeriesRepair RepairLockedSeries(const std::string& basePath) {
  SeriesRepair repair;
  RecoveryCheck found = CheckWithRecovery(basePath, {}, SliceSum::Kept);
  if (!found.Refusal.empty()) {
    repair.Refusal = found.Refusal;
    return repair;
  }
  repair.Faults = found.Faults;
  const std::string index = IndexName(basePath);
  if (found.Faults.empty()) {
    repair.Summary = found.Summary + ": nothing to repair";
    repair.Whole = true;
    return repair;
  }
  ResultFiles results(RecoveryIndexPathOf(basePath));
  const SetRepair done =
      RepairSet(found.Read, found.Check, results, UsableProcessors(), [] { StopIfAsked(); });
  if (done.Result == SetRepair::Outcome::TooFew) {
    repair.Summary = Counted(done.Lacking, "recovery slice") + " too few to repair " +
                     PiecesText(found.Faults.size());
    return repair;
  }
  if (done.Result == SetRepair::Outcome::Undetermined) {
    repair.Summary = "the recovery slices at hand do not determine the lost ones of " +
                     PiecesText(found.Faults.size());
    return repair;
  }
  results.Finish();
  repair.Repaired = done.Repaired;
  std::ranges::sort(repair.Repaired);
  std::string names;
  for (std::size_t k = 0; k < repair.Repaired.size(); ++k) {
    names += (k == 0 ? "" : k + 1 == repair.Repaired.size() ? " and " : ", ") + repair.Repaired[k];
  }
  repair.Summary = names + " repaired from " + index;
  repair.Whole = true;
  return repair;
}
