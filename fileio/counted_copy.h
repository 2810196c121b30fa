#pragma once

#include <cstdint>

#include "fileio/copy_bytes.h"
#include "fileio/file_record.h"
#include "fileio/progress.h"

// The bytes a run has moved so far. Tells its hook each time another
// ProgressStep of them is done, and once more at the end; with an empty hook
// it only counts.
class ProgressTally {
 public:
  // total is what the hook hears as the run's size until the end. The hook
  // is held by reference and must outlive the tally.
  ProgressTally(const ProgressHook& hook, std::uint64_t total) : hook_(hook), total_(total) {}

  std::uint64_t Done() const noexcept { return done_; }

  // How many of the wanted bytes to move before the hook is due: up to the
  // next multiple of ProgressStep, or all of them when there is no hook.
  std::uint64_t NextStep(std::uint64_t wanted) const noexcept;

  // Counts bytes moved, telling the hook when a multiple of ProgressStep is
  // reached.
  void Add(std::uint64_t bytes);

  // The end of a whole run: the hook hears (done, done), unless it has just
  // heard that.
  void Finish();

 private:
  const ProgressHook& hook_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::uint64_t told_ = 0;
};

// Copies up to count bytes as CopyBytes does, and adds them to the tally; the
// copy is cut where the tally's hook is due, and made in one go without a
// hook. Throws IoFailure like CopyBytes.
CopyOutcome CopyCounted(FileRecord& source, FileRecord& target, std::uint64_t count,
                        ProgressTally& tally);
