#include "taken_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// What looking up each name finds.
std::vector<bool> EachLookedUp(const std::vector<std::string>& paths) {
  std::vector<bool> taken;
  for (const std::string& path : paths) {
    struct stat info {};
    taken.push_back(::lstat(path.c_str(), &info) == 0);
  }
  return taken;
}

// Whatever way the directory is read, the answer is that of each name looked
// up: a file, a dangling link, a directory and a pipe count; a name that is
// only the start of another does not.
TEST(NamesTaken, TellsWhatLookingUpEachNameTells) {
  TempDir dir;
  WriteFileBytes(dir / "data.001", "x");
  ASSERT_EQ(::symlink("nowhere", (dir / "data.003").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "data.004").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "data.006").c_str(), 0644), 0);
  WriteFileBytes(dir / "data.00", "a prefix of the names");
  const std::vector<std::string> names = {"data.001", "data.002", "data.003",
                                          "data.004", "data.005", "data.006"};
  const std::vector<bool> expected = {true, false, true, true, false, true};
  const struct {
    const char* name;
    int crowd;  // other entries in the directory
  } rows[] = {{"a few other entries", 3}, {"more entries than are read", 200}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (int other = 0; other < row.crowd; ++other) {
      WriteFileBytes(dir / ("other" + std::to_string(other)), "");
    }
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      paths.push_back(dir / name);
    }
    EXPECT_EQ(NamesTaken(paths), expected);
    EXPECT_EQ(EachLookedUp(paths), expected);
  }
}

TEST(NamesTaken, ReadsTheCurrentDirectoryForNamesWithoutOne) {
  TempDir dir;
  WriteFileBytes(dir / "piece.002", "x");
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  const std::vector<bool> taken = NamesTaken({"piece.001", "piece.002"});
  ASSERT_EQ(::chdir(old), 0);
  ::free(old);
  EXPECT_EQ(taken, (std::vector<bool>{false, true}));
}

TEST(NamesTaken, LooksUpNamesThatAreNotAllInOneDirectory) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  WriteFileBytes(dir / "sub/b", "x");
  WriteFileBytes(dir / "a", "x");
  const std::vector<std::string> paths = {dir / "a", dir / "sub/b", dir / "sub/c",
                                          dir / std::string("a\0tail", 6)};
  EXPECT_EQ(NamesTaken(paths), (std::vector<bool>{true, true, false, true}));
}

}  // namespace
