#include "publish/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/system_calls.h"
#include "vocabulary/failure.h"

namespace {

bool HoldsFile(const FileRecord* guard, const struct stat& info) {
  struct stat held {};
  return guard != nullptr && guard->IsOpen() && ::fstat(DescriptorOf(*guard), &held) == 0 &&
         SameFile(held, info);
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

}  // namespace

OutputObstacle ObstacleAt(std::string_view path, const FileRecord* guard) {
  bool fileThere = false;
  return ObstacleAt(path, guard, fileThere);
}

OutputObstacle ObstacleAt(std::string_view path, const FileRecord* guard, bool& fileThere) {
  const std::string name = SystemName(path);
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) {
    fileThere = false;
    return OutputObstacle::None;
  }
  fileThere = S_ISREG(info.st_mode);
  return ObstacleOfEntry(name, info, guard);
}

bool RemoveName(std::string_view path) {
  return ::unlink(SystemName(path).c_str()) == 0;
}

void RemoveIfThere(std::string_view path) {
  if (::unlink(SystemName(path).c_str()) != 0 && errno != ENOENT) {
    throw IoFailure::FromErrno(errno, std::string(path));
  }
}

std::string NotOverwrittenText(OutputObstacle obstacle, std::string_view what,
                               std::string_view name) {
  const char* is = obstacle == OutputObstacle::SymbolicLink     ? " is a symbolic link"
                   : obstacle == OutputObstacle::NotRegularFile ? " is not a regular file"
                                                                : " is a hard link";
  return std::string(what) + is + ", not overwritten (" + std::string(name) + ")";
}
