#include "fileio/counted_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fileio/record_access.h"
#include "vocabulary/stop_signals.h"

namespace {

// A result goes to the disk in chunks of this many bytes as it is written.
constexpr off_t WriteBackChunk = static_cast<off_t>(ProgressStep);
// How far the wait for a chunk's write-back stays behind the writing.
constexpr off_t WriteBackLag = 4 * WriteBackChunk;

// A result's chunks are sent to the disk as they are filled, and the chunks
// filled a lag before are waited for: a long file's dirty pages never pile
// up for the sync that ends the run, and the disk writes while the copy goes
// on. The ranges tile the file since every call follows the one before.
void FollowWriting(FileRecord& target, std::uint64_t justWritten) {
  if (!RecordAccess::IsResultBegun(target) || justWritten == 0) {
    return;
  }
  const int fd = RecordAccess::Descriptor(target);
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  const auto written = static_cast<off_t>(justWritten);
  if (end < written) {
    return;
  }
  const off_t filledFrom = (end - written) / WriteBackChunk * WriteBackChunk;
  const off_t filledTo = end / WriteBackChunk * WriteBackChunk;
  if (filledTo == filledFrom) {
    return;
  }
  // A failure to start is found by the wait.
  ::sync_file_range(fd, filledFrom, filledTo - filledFrom, SYNC_FILE_RANGE_WRITE);
  const off_t waitFrom = std::max<off_t>(0, filledFrom - WriteBackLag);
  const off_t waitTo = filledTo - WriteBackLag;
  if (waitTo <= waitFrom) {
    return;
  }
  constexpr unsigned WriteAndWait =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (RetryInterrupted(
          [&] { return ::sync_file_range(fd, waitFrom, waitTo - waitFrom, WriteAndWait); }) != 0 &&
      errno != EPERM && errno != ENOSYS) {
    // The error is reported once only: the sync at the end would not see it.
    ThrowErrno(target);
  }
}

}  // namespace

std::uint64_t ProgressTally::NextStep(std::uint64_t wanted) const noexcept {
  return std::min(wanted, ProgressStep - done_ % ProgressStep);
}

void ProgressTally::Add(std::uint64_t bytes) {
  const std::uint64_t before = done_;
  done_ += bytes;
  if (done_ / ProgressStep > before / ProgressStep) {
    StillWaiting();
  }
}

void ProgressTally::Finish() {
  if (hook_ && !(told_ == done_ && done_ == total_)) {
    hook_(done_, done_);
    told_ = done_;
  }
}

void ProgressTally::StillWaiting() {
  if (hook_) {
    hook_(done_, total_);
    told_ = done_;
  }
  StopIfAsked();
}

CopyOutcome CopyCounted(FileRecord& source, FileRecord& target, std::uint64_t count,
                        ProgressTally& tally, CopyWay way) {
  // A piece shorter than a step still gets its check.
  StopIfAsked();
  // Sharing blocks is done at once however long the piece, and leaves
  // nothing to write back.
  if (const std::optional<CopyOutcome> shared = ShareBlocks(source, target, count, way)) {
    tally.Add(shared->copied);
    return *shared;
  }
  CopyOutcome whole;
  while (whole.copied < count) {
    const CopyOutcome part = CopyBytes(source, target, tally.NextStep(count - whole.copied), way);
    FollowWriting(target, part.copied);
    whole.copied += part.copied;
    tally.Add(part.copied);
    if (part.end != CopyEnd::CountReached) {
      whole.end = part.end;
      return whole;
    }
  }
  return whole;
}
