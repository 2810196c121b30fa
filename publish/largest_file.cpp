#include "publish/largest_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/system_calls.h"
#include "vocabulary/failure.h"

bool TakesLength(FileRecord& result, std::uint64_t length) {
  if (length < FatFileLimit) {
    return true;
  }
  const int fd = DescriptorOf(result);
  constexpr auto Probe = static_cast<off_t>(FatFileLimit);
  bool takes = true;
  if (RetryInterrupted([&] { return ::ftruncate(fd, Probe); }) == 0) {
    takes = StatusOf(result).st_size == Probe;
  } else if (errno == EFBIG || errno == EINVAL) {
    takes = false;
  }
  if (RetryInterrupted([&] { return ::ftruncate(fd, 0); }) != 0) {
    throw IoFailure::FromErrno(errno, result.Path());
  }
  return takes;
}
