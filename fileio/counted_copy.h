#pragma once

#include <cstdint>

#include "fileio/copy_bytes.h"
#include "fileio/file_record.h"
#include "vocabulary/progress.h"

// The bytes a run has moved so far, in steps of ProgressStep. At the end of
// each step the hook is told and a stop signal stops the run; the hook is
// told once more at the end. An empty hook is not called.
class ProgressTally {
 public:
  // total is what the hook hears as the run's size until the end. The hook
  // is held by reference and must outlive the tally.
  ProgressTally(const ProgressHook& hook, std::uint64_t total) : hook_(hook), total_(total) {}

  std::uint64_t Done() const noexcept { return done_; }

  // How many of the wanted bytes to move before the step ends: up to the
  // next multiple of ProgressStep.
  std::uint64_t NextStep(std::uint64_t wanted) const noexcept;

  // Counts bytes moved. Where they reach a multiple of ProgressStep, tells the
  // hook, then throws Interrupted if a stop signal has come (StopIfAsked).
  void Add(std::uint64_t bytes);

  // The end of a whole run: the hook hears (done, done), unless it has just
  // heard that.
  void Finish();

  // For a run that still waits after its last byte: the hook hears where
  // it stands once more, then a stop signal stops the run.
  void StillWaiting();

 private:
  const ProgressHook& hook_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::uint64_t told_ = 0;
};

// Copies up to count bytes as CopyBytes does, one step of the tally at a
// time, and adds them to it; where ShareBlocks can, all of them at once. Into a result that
// ResultFiles began, the write-back follows the copy a few steps behind. Throws Interrupted when a
// stop signal has come: before the first byte, and where a step ends
// (through the tally). Throws IoFailure like CopyBytes, and for the target
// when its write-back fails.
CopyOutcome CopyCounted(FileRecord& source, FileRecord& target, std::uint64_t count,
                        ProgressTally& tally, CopyWay way = CopyWay::Kernel);
