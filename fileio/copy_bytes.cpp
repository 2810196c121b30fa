#include "copy_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "failure.h"
#include "record_access.h"

CopyWay PreferredCopyWay = CopyWay::Kernel;

namespace {

// copy_file_range takes at most about 2 GiB a call; stay well below.
constexpr std::uint64_t KernelStep = std::uint64_t{1} << 30;

// The errors that mean "not between these two files", not "failed". EPERM
// is what a sandbox's system-call filter answers; plain writes may still be
// allowed, and if they are not, they fail with their own code.
bool KernelCannotCopy(int errnoValue) {
  return errnoValue == EXDEV || errnoValue == EINVAL || errnoValue == ENOSYS ||
         errnoValue == EOPNOTSUPP || errnoValue == ENOTSUP || errnoValue == EPERM;
}

}  // namespace

CopyOutcome CopyBytes(FileRecord& source, FileRecord& target, std::uint64_t count) {
  RecordAccess::RequireOpen(source);
  RecordAccess::RequireOpen(target);
  RecordAccess::DropReadAhead(target);
  bool kernel = PreferredCopyWay == CopyWay::Kernel;
  CopyOutcome outcome;
  while (outcome.copied < count) {
    const std::uint64_t wanted = count - outcome.copied;
    // What was read ahead goes first, so the source's order holds.
    if (RecordAccess::Pending(source) > 0) {
      const auto take =
          static_cast<std::size_t>(std::min<std::uint64_t>(wanted, RecordAccess::Pending(source)));
      const std::size_t put =
          RecordAccess::WriteFully(target, RecordAccess::PendingBytes(source), take);
      RecordAccess::Consume(source, put);
      outcome.copied += put;
      if (put < take) {
        outcome.end = CopyEnd::TargetFull;
        return outcome;
      }
      continue;
    }
    if (kernel) {
      const ssize_t moved = RetryInterrupted([&] {
        return ::copy_file_range(RecordAccess::Descriptor(source), nullptr,
                                 RecordAccess::Descriptor(target), nullptr,
                                 std::min(wanted, KernelStep), 0);
      });
      if (moved > 0) {
        outcome.copied += static_cast<std::uint64_t>(moved);
        continue;
      }
      if (moved == 0) {
        // Some file systems give the kernel copy nothing although their
        // files hold more; only a plain read can tell the end for sure.
        kernel = false;
        continue;
      }
      if (IsFullDisk(errno)) {
        outcome.end = CopyEnd::TargetFull;
        return outcome;
      }
      if (!KernelCannotCopy(errno)) {
        throw IoFailure::FromErrno(errno, source.Path());
      }
      kernel = false;
      continue;
    }
    if (RecordAccess::Refill(source) == 0) {
      outcome.end = CopyEnd::SourceEnded;
      return outcome;
    }
  }
  return outcome;
}
