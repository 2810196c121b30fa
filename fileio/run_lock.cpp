#include "fileio/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/path_names.h"
#include "fileio/record_access.h"

RunLock::~RunLock() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

bool RunLock::Take(const FileRecord& record) {
  RecordAccess::RequireOpen(record);
  // A duplicate shares the record's open file, and with it the lock.
  const int fd = ::fcntl(RecordAccess::Descriptor(record), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    ThrowErrno(record);
  }
  return Hold(fd);
}

bool RunLock::TakeAt(const std::string& path) {
  const int fd = RetryInterrupted([&] {
    return ::open(SystemName(path).c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) {
      ::close(fd);
    }
    return true;  // nothing there that a run could hold
  }
  return Hold(fd);
}

bool RunLock::Hold(int fd) {
  if (RetryInterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
  }
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
  descriptor_ = fd;
  return true;
}

std::string HeldByAnotherRunText(const std::string& path) {
  return FileNameOf(path) + " is being split or joined by another run";
}
