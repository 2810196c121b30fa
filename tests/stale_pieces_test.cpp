// Pieces of an earlier split that continue the series of a new one: a join
// would take them in and rebuild a file that is not the source. The split
// removes them, or names those it may not remove.

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(StalePieces, ASplitRemovesThePiecesThatWouldContinueItsSeries) {
  TempDir dir;
  const std::string bytes = PatternBytes(4100);
  WriteFileBytes(dir / "data.zip", bytes);
  WriteFileBytes(dir / "notes.txt", "an unrelated file");
  ASSERT_EQ(RunSplit(dir / "data.zip", 1), EndedWith("Completed"));  // data.001 to data.005
  WriteFileBytes(dir / "data.007", "after a gap: a join tells of it");
  const Snapshot before = SnapshotOf(dir.Path());

  EXPECT_EQ(
      RunSplit(dir / "data.zip", 2),
      EndedWith("Completed", {"removed 2 pieces of an earlier split (data.004 to data.005)"}));
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())),
            (std::set<std::string>{"data.001", "data.002", "data.003", "data.004", "data.005"}));
  EXPECT_FALSE(PathExists(dir / "data.004"));
  EXPECT_EQ(RunJoin(dir / "data.001"),
            EndedWith("Incomplete", {"data.004 is missing; data.007 was not joined; data.xxx "
                                     "holds data.001 to data.003"}));
  EXPECT_TRUE(ReadFileBytes(dir / "data.xxx") == bytes) << "the join rebuilds the source";
}

TEST(StalePieces, NamesThatAreNotItsOwnToRemoveAreNamedAndLeft) {
  const struct {
    const char* name;
    bool (*make)(const TempDir& dir);
    const char* notice;
    std::set<std::string> removed;
  } rows[] = {
      {"a symbolic link after a removed piece",
       [](const TempDir& dir) {
         WriteFileBytes(dir / "data.003", "stale");
         WriteFileBytes(dir / "elsewhere", "someone else's file");
         return ::symlink("elsewhere", (dir / "data.004").c_str()) == 0;
       },
       "removed 1 piece of an earlier split (data.003); left 1 name that continues the series "
       "(data.004): a join would take it in",
       {"data.003"}},
      {"a hard link and the source itself",
       [](const TempDir& dir) {
         WriteFileBytes(dir / "elsewhere", "someone else's file");
         return ::link((dir / "elsewhere").c_str(), (dir / "data.003").c_str()) == 0 &&
                ::link((dir / "data.zip").c_str(), (dir / "data.004").c_str()) == 0;
       },
       "left 2 names that continue the series (data.003, data.004): a join would take them in",
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / "data.zip", PatternBytes(1500));
    ASSERT_TRUE(row.make(dir));
    const Snapshot before = SnapshotOf(dir.Path());
    // The pieces are written, but a join would take the names left in.
    EXPECT_EQ(RunSplit(dir / "data.zip", 1), EndedWith("Incomplete", {row.notice}));
    std::set<std::string> changed = {"data.001", "data.002"};
    changed.insert(row.removed.begin(), row.removed.end());
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), changed);
    EXPECT_EQ(ReadFileBytes(dir / "elsewhere"), "someone else's file");
  }
}

}  // namespace
