#include "fileio/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "fileio/failure.h"
#include "fileio/path_names.h"
#include "fileio/record_access.h"

namespace {

constexpr unsigned ReadWriteBits = 0666;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool HoldsFile(const FileRecord* guard, const struct stat& info) {
  struct stat held {};
  return guard != nullptr && guard->IsOpen() &&
         ::fstat(RecordAccess::Descriptor(*guard), &held) == 0 && SameFile(held, info);
}

// The obstacle of a file already open or looked up (links not followed).
OutputObstacle ObstacleOf(const struct stat& info, const FileRecord* guard) {
  if (!S_ISREG(info.st_mode)) {
    return OutputObstacle::NotRegularFile;
  }
  if (HoldsFile(guard, info)) {
    return OutputObstacle::GuardedFile;
  }
  return info.st_nlink > 1 ? OutputObstacle::SecondName : OutputObstacle::None;
}

bool NoRoomFor(int errnoValue) {
  return errnoValue == ENOSPC || errnoValue == EDQUOT;
}

constexpr int OutputFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens with flags; the descriptor, or nothing with errno set.
std::optional<int> Opened(const std::string& path, int flags, unsigned permissions) {
  const int fd = RetryInterrupted([&] { return ::open(path.c_str(), flags, permissions); });
  return fd < 0 ? std::nullopt : std::optional<int>(fd);
}

// What a failed open tells of the name, or a failure. A dangling link or a
// socket in the way gives these errors instead of a descriptor.
OutputObstacle ObstacleOfFailedOpen(const FileRecord& record, int errnoValue) {
  if (NoRoomFor(errnoValue)) {
    return OutputObstacle::NoRoom;
  }
  if (errnoValue == ELOOP) {
    return OutputObstacle::SymbolicLink;
  }
  if (errnoValue == ENXIO) {
    return OutputObstacle::NotRegularFile;
  }
  throw IoFailure::FromErrno(errnoValue, record.Path());
}

// Checks the open file, then empties it and sets its bits.
OutputObstacle TakeExisting(FileRecord& record, int fd, unsigned permissions,
                            const FileRecord* guard) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int problem = errno;
    ::close(fd);
    throw IoFailure::FromErrno(problem, record.Path());
  }
  const OutputObstacle obstacle = ObstacleOf(info, guard);
  if (obstacle != OutputObstacle::None) {
    ::close(fd);
    return obstacle;
  }
  const unsigned wanted = permissions & ReadWriteBits;
  const bool rightBits = (info.st_mode & 07777) == wanted;
  if (RetryInterrupted([&] { return ::ftruncate(fd, 0); }) != 0 ||
      (!rightBits && ::fchmod(fd, wanted) != 0)) {
    const int problem = errno;
    ::close(fd);
    throw IoFailure::FromErrno(problem, record.Path());
  }
  RecordAccess::Adopt(record, fd);
  return OutputObstacle::None;
}

// The obstacle of a name as lstat found it: a directory is none (creating
// there fails of itself), a link leading to the guard's file is the guarded
// file.
OutputObstacle ObstacleOfEntry(const std::string& name, const struct stat& info,
                               const FileRecord* guard) {
  if (S_ISDIR(info.st_mode)) {
    return OutputObstacle::None;
  }
  if (S_ISLNK(info.st_mode)) {
    struct stat linked {};
    const bool leadsToGuard = ::stat(name.c_str(), &linked) == 0 && HoldsFile(guard, linked);
    return leadsToGuard ? OutputObstacle::GuardedFile : OutputObstacle::SymbolicLink;
  }
  return ObstacleOf(info, guard);
}

// Creates the file at the record's path only if nothing is there; false with
// errno set otherwise.
bool CreateExclusively(FileRecord& record, unsigned permissions) {
  const auto fd =
      Opened(record.Path(), OutputFlags | O_CREAT | O_EXCL, permissions & ReadWriteBits);
  if (fd) {
    RecordAccess::Adopt(record, *fd);
  }
  return fd.has_value();
}

}  // namespace

OutputObstacle ObstacleAt(std::string_view path, const FileRecord* guard) {
  const std::string name = SystemName(path);
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0 ? ObstacleOfEntry(name, info, guard)
                                           : OutputObstacle::None;
}

OutputObstacle CreateOutput(FileRecord& record, unsigned permissions, const FileRecord* guard) {
  RecordAccess::Release(record);
  // Created only when nothing is there, so that an existing file is always
  // checked before it is emptied. A file removed in between is created.
  for (;;) {
    if (CreateExclusively(record, permissions)) {
      return OutputObstacle::None;
    }
    if (errno != EEXIST) {
      return ObstacleOfFailedOpen(record, errno);
    }
    if (const auto fd = Opened(record.Path(), OutputFlags, 0)) {
      return TakeExisting(record, *fd, permissions, guard);
    }
    if (errno != ENOENT) {
      return ObstacleOfFailedOpen(record, errno);
    }
  }
}

OutputObstacle CreateNewOutput(FileRecord& record, unsigned permissions) {
  RecordAccess::Release(record);
  if (CreateExclusively(record, permissions)) {
    return OutputObstacle::None;
  }
  if (errno != EEXIST) {
    return ObstacleOfFailedOpen(record, errno);
  }
  // What took the name: a link or a node is told; a directory or a regular
  // file that appeared meanwhile is a failure.
  struct stat info {};
  int problem = EEXIST;
  if (::lstat(record.Path().c_str(), &info) == 0) {
    const OutputObstacle obstacle = ObstacleOfEntry(record.Path(), info, nullptr);
    if (obstacle == OutputObstacle::SymbolicLink || obstacle == OutputObstacle::NotRegularFile) {
      return obstacle;
    }
    problem = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
  }
  throw IoFailure::FromErrno(problem, record.Path());
}

OutputObstacle CreateOutputBeside(FileRecord& record, std::string_view path, unsigned permissions) {
  const std::string name = SystemName(path);
  const std::string fileName = FileNameOf(name);
  std::string pattern = name.substr(0, name.size() - fileName.size()) + "." + fileName + ".XXXXXX";
  AssignPath(record, pattern);
  const int fd = RetryInterrupted([&] { return ::mkostemp(pattern.data(), O_CLOEXEC); });
  if (fd < 0) {
    return ObstacleOfFailedOpen(record, errno);
  }
  AssignPath(record, pattern);
  RecordAccess::Adopt(record, fd);
  if (::fchmod(fd, permissions & ReadWriteBits) != 0) {
    const int problem = errno;
    RemoveName(pattern);
    throw IoFailure::FromErrno(problem, pattern);
  }
  return OutputObstacle::None;
}

void ReplaceWith(FileRecord& record, std::string_view path) {
  RecordAccess::RequireOpen(record);
  // The new data fails on its own file; the old one at path is intact.
  if (RetryInterrupted([&] { return ::fdatasync(RecordAccess::Descriptor(record)); }) != 0) {
    ThrowErrno(record);
  }
  if (::rename(record.Path().c_str(), SystemName(path).c_str()) != 0) {
    throw IoFailure::FromErrno(errno, SystemName(path));
  }
}

bool RemoveName(std::string_view path) {
  return ::unlink(SystemName(path).c_str()) == 0;
}

void RemoveOwnName(const FileRecord& record) {
  struct stat named {
  }, held{};
  if (::lstat(record.Path().c_str(), &named) == 0 &&
      ::fstat(RecordAccess::Descriptor(record), &held) == 0 && SameFile(named, held)) {
    RemoveName(record.Path());
  }
}

bool IsSameFile(const FileRecord& recordA, const FileRecord& recordB) {
  struct stat a {
  }, b{};
  return recordA.IsOpen() && recordB.IsOpen() &&
         ::fstat(RecordAccess::Descriptor(recordA), &a) == 0 &&
         ::fstat(RecordAccess::Descriptor(recordB), &b) == 0 && SameFile(a, b);
}

std::string NotOverwrittenText(OutputObstacle obstacle, std::string_view what,
                               std::string_view name) {
  const char* is = obstacle == OutputObstacle::SymbolicLink     ? " is a symbolic link"
                   : obstacle == OutputObstacle::NotRegularFile ? " is not a regular file"
                                                                : " is a hard link";
  return std::string(what) + is + ", not overwritten (" + std::string(name) + ")";
}
