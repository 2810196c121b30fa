#include "publish/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>

#include "fileio/path_names.h"
#include "fileio/system_calls.h"

namespace {

// Where the series' locks lie: the system's place for lock files, which
// every user may write, is emptied at boot and is never the user's own
// directory, so that a killed run or a power cut leaves nothing there.
std::string LockDirectory() {
  return ::access("/run/lock", W_OK | X_OK) == 0 ? "/run/lock" : "/tmp";
}

// One name for the series, however its directory is reached; nothing when
// the directory cannot be looked at.
std::optional<std::string> LockPathOf(const std::string& basePath) {
  struct stat info {};
  if (::stat(SystemName(DirectoryOf(basePath)).c_str(), &info) != 0) {
    return std::nullopt;
  }
  const std::string key =
      std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + FileNameOf(basePath);
  // Only runs of this program at the same time need to agree on the name,
  // and only by accident could two series share one: the library's own
  // hash does, without loading a digest's provider for each run.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>{}(key));
  return LockDirectory() + "/partitor-" + hex + ".lock";
}

}  // namespace

RunLock::~RunLock() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

bool RunLock::Take(const FileRecord& record) {
  // A duplicate shares the record's open file, and with it the lock.
  const int fd = DuplicateDescriptor(DescriptorOf(record));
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

bool RunLock::HoldsFileAt(const std::string& path) const {
  struct stat held {
  }, named{};
  return descriptor_ >= 0 && ::fstat(descriptor_, &held) == 0 &&
         ::stat(SystemName(path).c_str(), &named) == 0 && SameFile(held, named);
}

SeriesLock::~SeriesLock() {
  if (!path_.empty()) {
    // Removed while still held, so that no run can lock the name in between.
    ::unlink(path_.c_str());
  }
}

bool SeriesLock::Take(const std::string& basePath) {
  const std::optional<std::string> path = LockPathOf(basePath);
  if (!path) {
    return true;
  }
  for (int tries = 0; tries < 100; ++tries) {
    // Made where missing, then opened as it is: a file of another user's in
    // a sticky directory may not be opened with O_CREAT.
    const int made = RetryInterrupted([&] {
      return ::open(path->c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
    });
    if (made >= 0) {
      ::close(made);
    } else if (errno != EEXIST) {
      return true;  // no lock file can be had here
    }
    if (!lock_.TakeAt(*path)) {
      return false;
    }
    // The run that held it may have removed it meanwhile: then another file
    // is the lock now. Where nothing locks (a sandbox), the tries run out.
    if (lock_.HoldsFileAt(*path)) {
      path_ = *path;
      return true;
    }
  }
  return true;
}

std::string HeldByAnotherRunText(const std::string& path) {
  return FileNameOf(path) + " is being split or joined by another run";
}
