// The join's target: a piece name that leads to it is never copied into it,
// and an existing ".ZZZ" is replaced only by a join that completes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "tests/fault_support.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"

namespace {

constexpr std::size_t KiB = 1024;

TEST(JoinTarget, APieceThatLeadsToTheTargetIsNotCopiedIntoIt) {
  // Were it copied, the join would read its own output until the disk is
  // full; a small disk keeps that finite.
  MOUNT_SMALL_DISK_OR_SKIP(disk, 256 * KiB);
  WriteFileBytes(*disk / "data.001", PatternBytes(5 * KiB));
  // Dangling until the join creates its target.
  ASSERT_EQ(::symlink("data.xxx", (*disk / "data.002").c_str()), 0);
  const Snapshot before = SnapshotOf(disk->Path());
  EXPECT_EQ(SeenInChild([&] { return RunJoin(*disk / "data.001"); }, false),
            EndedWith("Incomplete", {"data.002 is not a regular file; data.xxx holds data.001"}));
  EXPECT_EQ(ReadFileBytes(*disk / "data.xxx"), PatternBytes(5 * KiB));
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(disk->Path())), std::set<std::string>{"data.xxx"})
      << "the link now leads somewhere, and is unchanged itself";
}

// ".xxx" and ".YYY" taken, ".ZZZ" holding a file of its own.
void TakeTheThreeNames(const std::string& base) {
  WriteFileBytes(base + ".xxx", "taken x");
  WriteFileBytes(base + ".YYY", "taken Y");
  WriteFileBytes(base + ".ZZZ", "the old .ZZZ, to be kept unless a join completes");
}

TEST(JoinTarget, AnExistingZZZIsReplacedByACompleteJoin) {
  // The file that replaces it is written under a name of its own, which is
  // never the base name made longer: beside a name of the system's largest
  // length (255 bytes) it would not fit.
  for (const std::string& base : {std::string("data"), std::string(251, 'b')}) {
    SCOPED_TRACE(base.size());
    TempDir dir;
    const std::string bytes = PatternBytes(3000);
    WriteFileBytes(dir / (base + ".001"), bytes.substr(0, 2048));
    WriteFileBytes(dir / (base + ".002"), bytes.substr(2048));
    TakeTheThreeNames(dir / base);
    const Snapshot before = SnapshotOf(dir.Path());
    EXPECT_EQ(RunJoin(dir / (base + ".001")), EndedWith("Completed"));
    EXPECT_EQ(ReadFileBytes(dir / (base + ".ZZZ")), bytes);
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{base + ".ZZZ"});
  }
}

TEST(JoinTarget, AJoinCutShortByAFullDiskLeavesZZZAsItWas) {
  MOUNT_SMALL_DISK_OR_SKIP(disk, 128 * KiB);
  for (int number = 1; number <= 3; ++number) {
    WriteFileBytes(*disk / ("data.00" + std::to_string(number)), PatternBytes(30 * KiB, number));
  }
  TakeTheThreeNames(*disk / "data");
  const Snapshot before = SnapshotOf(disk->Path());
  EXPECT_EQ(RunJoin(*disk / "data.001"),
            EndedWith("DiskFull", {"Destination drive full or not ready\r" + *disk / "data.ZZZ"}));
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(disk->Path())), std::set<std::string>{})
      << "no partial file is left beside it";
}

TEST(JoinTarget, AJoinEndedByAFailureLeavesZZZAsItWas) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  WriteFileBytes(dir / "data.001", "first");
  WriteFileBytes(dir / "data.002", "second, which the user may not read");
  ASSERT_EQ(::chmod((dir / "data.002").c_str(), 0), 0);
  TakeTheThreeNames(dir / "data");
  ASSERT_EQ(::chmod((dir / "data.ZZZ").c_str(), 0666), 0) << "the user may write it";
  const Snapshot before = SnapshotOf(dir.Path());
  const auto seen = SeenInChild([&] { return RunJoin(dir / "data.001"); }, true);
  if (!seen) {
    GTEST_SKIP() << "cannot drop root rights here, so file modes do not apply";
  }
  EXPECT_EQ(*seen, FailedWith(5));
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
}

}  // namespace
