#include "fileio/copy_bytes.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "fileio/hole_map.h"
#include "fileio/record_access.h"

namespace {

// copy_file_range takes at most about 2 GiB a call; stay well below.
constexpr std::uint64_t KernelStep = std::uint64_t{1} << 30;

// What one step of a copy moved, and why the copy ends there if it does.
struct Step {
  std::uint64_t moved = 0;
  std::optional<CopyEnd> end;
};

// Writes up to wanted of the bytes the source has read ahead.
Step WritePending(FileRecord& source, FileRecord& target, std::uint64_t wanted) {
  const auto take =
      static_cast<std::size_t>(std::min<std::uint64_t>(wanted, RecordAccess::Pending(source)));
  const std::size_t put =
      RecordAccess::WriteFully(target, RecordAccess::PendingBytes(source), take);
  RecordAccess::Consume(source, put);
  return {put, put < take ? std::optional(CopyEnd::TargetFull) : std::nullopt};
}

// Copies inside the kernel, which shares the blocks where the file system
// can. Nothing when it will not copy between these two files (or a
// sandbox's filter refuses it), and nothing when it fails: its error does not
// tell which of the two files failed, so the plain read and write that take
// the step instead fail on their own file, or succeed and the copy goes on.
std::optional<Step> KernelCopy(FileRecord& source, FileRecord& target, std::uint64_t wanted) {
  const ssize_t moved = RetryInterrupted([&] {
    return ::copy_file_range(RecordAccess::Descriptor(source), nullptr,
                             RecordAccess::Descriptor(target), nullptr,
                             std::min(wanted, KernelStep), 0);
  });
  if (moved > 0) {
    // Whether the kernel shared blocks or copied bytes, it does not tell.
    RecordAccess::NoteOwnBytes(target);
    return Step{static_cast<std::uint64_t>(moved), std::nullopt};
  }
  if (moved < 0 && IsFullDisk(errno)) {
    return Step{0, CopyEnd::TargetFull};
  }
  // Some file systems give the kernel copy nothing although their files
  // hold more; only a plain read can tell the end for sure.
  return std::nullopt;
}

Step BufferedCopy(FileRecord& source, FileRecord& target, std::uint64_t wanted) {
  const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, SIZE_MAX));
  if (RecordAccess::Refill(source, limit) == 0) {
    return {0, CopyEnd::SourceEnded};
  }
  return WritePending(source, target, wanted);
}

}  // namespace

std::optional<CopyOutcome> ShareBlocks(FileRecord& source, FileRecord& target, std::uint64_t count,
                                       CopyWay way) {
  RecordAccess::RequireOpen(source);
  RecordAccess::RequireOpen(target);
  if (way != CopyWay::Kernel || count == 0 || RecordAccess::Pending(source) > 0) {
    return std::nullopt;
  }
  const int in = RecordAccess::Descriptor(source);
  const int out = RecordAccess::Descriptor(target);
  const off_t from = ::lseek(in, 0, SEEK_CUR);
  const off_t to = ::lseek(out, 0, SEEK_CUR);
  if (from < 0 || to < 0) {
    return std::nullopt;
  }
  file_clone_range range{};
  range.src_fd = in;
  range.src_offset = static_cast<std::uint64_t>(from);
  range.src_length = std::min<std::uint64_t>(count, std::numeric_limits<off_t>::max() - from);
  range.dest_offset = static_cast<std::uint64_t>(to);
  const auto clone = [&] {
    return RetryInterrupted([&] { return ::ioctl(out, FICLONERANGE, &range); });
  };
  if (clone() != 0) {
    // A range past the source's end is refused; the rest of the source is
    // asked for by its length as seen, not "to the end", so that a source
    // growing meanwhile is refused too (a length off the block size must
    // end at the source's end), or found changed by the run.
    struct stat info {};
    if (errno != EINVAL || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size <= from || static_cast<std::uint64_t>(info.st_size - from) >= count) {
      return std::nullopt;
    }
    range.src_length = static_cast<std::uint64_t>(info.st_size - from);
    // Any refusal leaves the target as it was; the copy then tells its own.
    if (clone() != 0) {
      return std::nullopt;
    }
  }
  const auto length = static_cast<off_t>(range.src_length);
  RecordAccess::Seek(source, from + length, SEEK_SET);
  RecordAccess::Seek(target, to + length, SEEK_SET);
  return CopyOutcome{range.src_length,
                     range.src_length < count ? CopyEnd::SourceEnded : CopyEnd::CountReached};
}

CopyOutcome CopyBytes(FileRecord& source, FileRecord& target, std::uint64_t count, CopyWay way) {
  RecordAccess::RequireOpen(source);
  RecordAccess::RequireOpen(target);
  RecordAccess::DropReadAhead(target);
  HoleMap holes(source, target);
  bool kernel = way == CopyWay::Kernel;
  CopyOutcome outcome;
  while (outcome.copied < count) {
    const std::uint64_t wanted = count - outcome.copied;
    Step step;
    if (RecordAccess::Pending(source) > 0) {
      // What was read ahead goes first, so the source's order holds.
      step = WritePending(source, target, wanted);
    } else if (const std::uint64_t hole = std::min(wanted, holes.HoleAhead()); hole > 0) {
      holes.SkipHole(hole);
      step.moved = hole;
    } else {
      // Only data goes through the copy, so that no hole is filled in.
      const std::uint64_t data = std::min(wanted, holes.DataAhead());
      std::optional<Step> copied = kernel ? KernelCopy(source, target, data) : std::nullopt;
      if (!copied) {
        kernel = false;
        copied = BufferedCopy(source, target, data);
      }
      step = *copied;
    }
    outcome.copied += step.moved;
    holes.Advance(step.moved);
    if (step.end) {
      outcome.end = *step.end;
      break;
    }
  }
  holes.EndTarget(outcome);
  return outcome;
}
