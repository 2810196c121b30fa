// Files under the names beyond a new series: pieces of an earlier split,
// someone's own files, links. They are not the run's to remove, so the split
// leaves them as they were and names them, and a join of the series tells
// that it is not whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(StalePieces, FilesBeyondTheNewSeriesAreLeftAndNamedAndAJoinTellsOfThem) {
  const std::string bytes = PatternBytes(4100);
  const struct {
    const char* name;
    std::function<bool(const TempDir& dir)> make;
    std::set<std::string> left;
    const char* notice;
    const char* joined;  // the join's notice
  } rows[] = {
      {"pieces of an earlier split at a smaller size",
       [&](const TempDir& dir) {
         return RunSplit(dir / "data.zip", 1) == EndedWith("Completed");  // data.001 to .005
       },
       {"data.004", "data.005"},
       "data.004 and 1 more, beyond the new series, are left as they were",
       "data.003 is shorter than data.001: the series is not whole; data.xxx holds data.001 to "
       "data.005"},
      {"a file of the person's own after a gap",
       [](const TempDir& dir) { return WriteFileBytes(dir / "data.007", "a note"), true; },
       {"data.007"},
       "data.007, beyond the new series, is left as it was",
       "data.004 is missing; data.007 was not joined; data.xxx holds data.001 to data.003"},
      {"a symbolic link, a hard link and the source itself",
       [](const TempDir& dir) {
         WriteFileBytes(dir / "elsewhere", "someone else's file");
         return ::symlink("elsewhere", (dir / "data.004").c_str()) == 0 &&
                ::link((dir / "elsewhere").c_str(), (dir / "data.005").c_str()) == 0 &&
                ::link((dir / "data.zip").c_str(), (dir / "data.006").c_str()) == 0;
       },
       {"data.004", "data.005", "data.006"},
       "data.004 and 2 more, beyond the new series, are left as they were",
       "data.003 is shorter than data.001: the series is not whole; data.xxx holds data.001 to "
       "data.006"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / "data.zip", bytes);
    ASSERT_TRUE(row.make(dir));
    const Snapshot before = SnapshotOf(dir.Path());

    // The pieces are written, but a join would take the files left in.
    EXPECT_EQ(RunSplit(dir / "data.zip", 2), EndedWith("Incomplete", {row.notice}));
    const Snapshot after = SnapshotOf(dir.Path());
    for (const std::string& name : row.left) {
      EXPECT_EQ(after.at(name), before.at(name)) << name << " is left as it was";
    }
    EXPECT_TRUE(ReadFileBytes(dir / "data.001") + ReadFileBytes(dir / "data.002") +
                    ReadFileBytes(dir / "data.003") ==
                bytes);
    EXPECT_EQ(RunJoin(dir / "data.001"), EndedWith("Incomplete", {row.joined}));
  }
}

}  // namespace
