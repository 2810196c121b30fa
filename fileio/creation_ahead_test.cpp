#include "creation_ahead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

// Waits up to ten seconds for the worker to have created path.
bool AppearsSoon(const std::string& path) {
  for (int tries = 0; tries < 10000; ++tries) {
    if (FileExists(path)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return false;
}

std::vector<std::string> Names(const TempDir& dir, int count) {
  std::vector<std::string> paths;
  for (int number = 1; number <= count; ++number) {
    paths.push_back(dir / ("piece." + std::to_string(number)));
  }
  return paths;
}

TEST(CreationAhead, HandsOverNewFilesInOrderWithTheirPermissions) {
  TempDir dir;
  const std::vector<std::string> paths = Names(dir, 20);
  CreationAhead ahead(paths, 0640);
  for (const std::string& path : paths) {
    FileRecord record;
    ASSERT_TRUE(ahead.Take(record)) << path;
    EXPECT_TRUE(record.IsOpen());
    EXPECT_EQ(record.Path(), path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
  }
  FileRecord past;
  EXPECT_FALSE(ahead.Take(past));
}

// A name that is taken stops the creating: the caller creates that one and
// all the rest its own way, so no file exists before the one it follows.
TEST(CreationAhead, StopsAtTheFirstNameThatIsTaken) {
  TempDir dir;
  const std::vector<std::string> paths = Names(dir, 6);
  WriteFileBytes(paths[2], "an earlier file");
  CreationAhead ahead(paths, 0644);
  const bool expected[] = {true, true, false, false, false, false};
  for (std::size_t index = 0; index < paths.size(); ++index) {
    FileRecord record;
    EXPECT_EQ(ahead.Take(record), expected[index]) << paths[index];
  }
  EXPECT_EQ(ReadFileBytes(paths[2]), "an earlier file");
  EXPECT_FALSE(FileExists(paths[3]));
}

// Files created and never taken go again; a file put in one's place
// meanwhile is not ours and stays.
TEST(CreationAhead, RemovesOnlyTheFilesItCreatedThatWereNotTaken) {
  TempDir dir;
  const std::vector<std::string> paths = Names(dir, 5);
  const std::string other = dir / "other";
  WriteFileBytes(other, "someone else's file");
  {
    CreationAhead ahead(paths, 0644);
    FileRecord first;
    ASSERT_TRUE(ahead.Take(first));
    ASSERT_TRUE(AppearsSoon(paths[4]));
    ASSERT_EQ(std::rename(other.c_str(), paths[2].c_str()), 0);
  }
  EXPECT_TRUE(FileExists(paths[0]));
  EXPECT_FALSE(FileExists(paths[1]));
  EXPECT_EQ(ReadFileBytes(paths[2]), "someone else's file");
  EXPECT_FALSE(FileExists(paths[3]));
  EXPECT_FALSE(FileExists(paths[4]));
}

}  // namespace
