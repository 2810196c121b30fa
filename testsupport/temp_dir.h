#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A fresh directory of its own, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of a name inside the directory.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// Writes bytes to path, replacing what was there.
void WriteFileBytes(const std::string& path, std::string_view bytes);

// Brings what was written to the file system that holds path to its disk,
// as far as the disk takes it: that file system alone, so that a test
// leaves the pending writes of the tests beside it as they are.
void SyncFileSystemOf(const std::string& path);

// Writes every byte to the open descriptor (a pipe to a parent or child);
// false where a write fails.
bool WriteAll(int fd, std::string_view bytes);
// The whole content of path; fails the test when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// count bytes of a pattern that differs from block to block and position to
// position, so misplaced blocks show.
std::string PatternBytes(std::size_t count, unsigned seed = 1);
// The length of the file at path, or -1.
std::int64_t FileLength(const std::string& path);
bool PathExists(const std::string& path);
// The names in the directory, hidden ones too, sorted: to see that a run
// left nothing behind.
std::vector<std::string> NamesIn(const std::string& directory);
// The permission bits of the file at path (links followed), or a value above
// 07777 when there is none.
unsigned PermissionBits(const std::string& path);
