#include "fileio/run_lock.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "fileio/path_names.h"
#include "fileio/record_access.h"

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
  const std::string name = FileNameOf(basePath);
  const std::string directory = basePath.substr(0, basePath.size() - name.size());
  struct stat info {};
  if (::stat(SystemName(directory.empty() ? "." : directory).c_str(), &info) != 0) {
    return std::nullopt;
  }
  const std::string key =
      std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + name;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  std::string lock = LockDirectory() + "/partitor-";
  constexpr char Hex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < 12 && i < length; ++i) {
    lock += Hex[digest[i] >> 4];
    lock += Hex[digest[i] & 15];
  }
  return lock + ".lock";
}

}  // namespace

RunLock::~RunLock() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

bool RunLock::Take(const FileRecord& record) {
  RecordAccess::RequireOpen(record);
  // A duplicate shares the record's open file, and with it the lock.
  const int fd = DuplicateDescriptor(RecordAccess::Descriptor(record));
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

SeriesLock::~SeriesLock() {
  if (descriptor_ >= 0) {
    // Removed while still held, so that no run can lock the name in between.
    ::unlink(path_.c_str());
    ::close(descriptor_);
  }
}

bool SeriesLock::Take(const std::string& basePath) {
  const std::optional<std::string> lockPath = LockPathOf(basePath);
  if (!lockPath) {
    return true;
  }
  const std::string& path = *lockPath;
  constexpr int Flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int tries = 0; tries < 100; ++tries) {
    // Opened before created: a file of another user's in a sticky directory
    // may not be opened with O_CREAT.
    int fd = RetryInterrupted([&] { return ::open(path.c_str(), Flags); });
    if (fd < 0 && errno == ENOENT) {
      fd = RetryInterrupted([&] { return ::open(path.c_str(), Flags | O_CREAT | O_EXCL, 0444); });
      if (fd < 0 && errno == EEXIST) {
        continue;
      }
    }
    if (fd < 0) {
      return true;  // no lock file can be had here
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return true;
    }
    if (RetryInterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
      const bool taken = errno == EWOULDBLOCK;
      ::close(fd);
      return !taken;
    }
    // The run that held it may have removed it meanwhile: then another file
    // is the lock now.
    if (::stat(path.c_str(), &named) != 0 || !SameFile(held, named)) {
      ::close(fd);
      continue;
    }
    path_ = path;
    descriptor_ = fd;
    return true;
  }
  return true;
}

std::string HeldByAnotherRunText(const std::string& path) {
  return FileNameOf(path) + " is being split or joined by another run";
}
