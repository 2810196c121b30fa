#include "fileio/counted_copy.h"

#include <algorithm>

#include "fileio/stop_signals.h"

std::uint64_t ProgressTally::NextStep(std::uint64_t wanted) const noexcept {
  return std::min(wanted, ProgressStep - done_ % ProgressStep);
}

void ProgressTally::Add(std::uint64_t bytes) {
  const std::uint64_t before = done_;
  done_ += bytes;
  if (done_ / ProgressStep > before / ProgressStep) {
    if (hook_) {
      hook_(done_, total_);
      told_ = done_;
    }
    StopIfAsked();
  }
}

void ProgressTally::Finish() {
  if (hook_ && !(told_ == done_ && done_ == total_)) {
    hook_(done_, done_);
    told_ = done_;
  }
}

CopyOutcome CopyCounted(FileRecord& source, FileRecord& target, std::uint64_t count,
                        ProgressTally& tally) {
  // A piece shorter than a step still gets its check.
  StopIfAsked();
  CopyOutcome whole;
  while (whole.copied < count) {
    const CopyOutcome part = CopyBytes(source, target, tally.NextStep(count - whole.copied));
    whole.copied += part.copied;
    tally.Add(part.copied);
    if (part.end != CopyEnd::CountReached) {
      whole.end = part.end;
      return whole;
    }
  }
  return whole;
}
