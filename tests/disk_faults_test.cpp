// Full disks, read-only directories and refused permissions: the user is
// told, and nothing but the run's own output changes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "split/piece_naming.h"
#include "tests/fault_support.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr std::size_t KiB = 1024;

const Seen SplitDiskFull = EndedWith("DiskFull", {"not anough drive space for output file"});
// The full-disk notice of a join names its target on the line after the text.
Seen JoinDiskFull(const std::string& target) {
  return EndedWith("DiskFull", {"Destination drive full or not ready\r" + target});
}

TEST(FullDisk, SplitNamesOnlyWholePiecesAndChangesNothingElse) {
  MOUNT_SMALL_DISK_OR_SKIP(disk, 128 * KiB);
  const std::string bytes = PatternBytes(90 * KiB);
  const std::string source = *disk / "data.bin";
  WriteFileBytes(source, bytes);
  WriteFileBytes(*disk / "notes.txt", "an unrelated file");
  const Snapshot before = SnapshotOf(disk->Path());

  EXPECT_EQ(RunSplit(source, 8), SplitDiskFull);

  std::set<std::string> pieces;
  std::string written;
  for (int number = 1; PathExists(SourcePiecePath(source, number)); ++number) {
    pieces.insert("data." + PieceNumberText(number));
    const std::string piece = ReadFileBytes(SourcePiecePath(source, number));
    EXPECT_EQ(piece.size(), 8 * KiB) << "the piece cut short has no name";
    written += piece;
  }
  EXPECT_GE(pieces.size(), 1u) << "the disk takes one piece whole";
  EXPECT_LT(written.size(), bytes.size());
  EXPECT_EQ(written, bytes.substr(0, written.size())) << "the pieces hold the source, in order";
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(disk->Path())), pieces);
}

// The disk has room for bytes but no new file: an inode table that is full
// is a full disk, not a failure, and the pieces before are complete.
TEST(FullDisk, NoRoomForAnotherFileEndsSplitAndJoinLikeAFullDisk) {
  // The top directory, the source or the pieces, the notes and two more.
  MOUNT_SMALL_DISK_OR_SKIP(disk, 1024 * KiB, 5);
  const std::string bytes = PatternBytes(5 * KiB);
  const std::string source = *disk / "data.bin";
  WriteFileBytes(source, bytes);
  WriteFileBytes(*disk / "notes.txt", "an unrelated file");
  Snapshot before = SnapshotOf(disk->Path());

  EXPECT_EQ(RunSplit(source, 1), SplitDiskFull);
  EXPECT_EQ(ReadFileBytes(*disk / "data.001"), bytes.substr(0, KiB));
  EXPECT_EQ(ReadFileBytes(*disk / "data.002"), bytes.substr(KiB, KiB));
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(disk->Path())),
            (std::set<std::string>{"data.001", "data.002"}));

  // Every file the disk holds is taken now: no target can be made.
  ASSERT_EQ(::unlink(source.c_str()), 0);
  WriteFileBytes(*disk / "more.txt", "fills the last file");
  before = SnapshotOf(disk->Path());
  EXPECT_EQ(RunJoin(*disk / "data.001"), JoinDiskFull(*disk / "data.xxx"));
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(disk->Path())), std::set<std::string>{});
}

TEST(FullDisk, JoinKeepsWhatFittedAndChangesNothingElse) {
  MOUNT_SMALL_DISK_OR_SKIP(disk, 128 * KiB);
  const std::string bytes = PatternBytes(72 * KiB);
  for (int number = 1; number <= 3; ++number) {
    WriteFileBytes(*disk / ("data." + PieceNumberText(number)),
                   bytes.substr((number - 1) * 24 * KiB, 24 * KiB));
  }
  WriteFileBytes(*disk / "notes.txt", "an unrelated file");
  const Snapshot before = SnapshotOf(disk->Path());

  EXPECT_EQ(RunJoin(*disk / "data.001"), JoinDiskFull(*disk / "data.xxx"));

  const std::string target = ReadFileBytes(*disk / "data.xxx");
  EXPECT_LT(target.size(), bytes.size());
  EXPECT_EQ(target, bytes.substr(0, target.size()));
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(disk->Path())), std::set<std::string>{"data.xxx"});
}

TEST(ReadOnlyDirectory, SplitAndJoinFailAtTheirFirstOutputReadingStillWorks) {
  TempDir dir;
  WriteFileBytes(dir / "data.bin", PatternBytes(3000));
  WriteFileBytes(dir / "old.001", PatternBytes(1024, 2));
  WriteFileBytes(dir / "old.002", PatternBytes(10, 3));
  WriteFileBytes(dir / "notes.txt", "an unrelated file");
  std::string whyNot;
  const auto view = ReadOnlyView::Of(dir.Path(), whyNot);
  if (!view) {
    GTEST_SKIP() << "cannot make a directory read-only for root: " << whyNot;
  }
  const Snapshot before = SnapshotOf(dir.Path());

  EXPECT_EQ(RunSplit(*view / "data.bin", 1), FailedWith(5));
  EXPECT_EQ(RunJoin(*view / "old.001"), FailedWith(5));
  EXPECT_EQ(RunChecksum(*view / "data.bin"), RunChecksum(dir / "data.bin"));
  EXPECT_EQ(RunCompare(*view / "data.bin", dir / "data.bin"), EndedWith("files are equal"));

  EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
}

TEST(RefusedPermission, AUserIsToldAccessDeniedAndNothingChanges) {
  if (::geteuid() != 0) {
    // The snapshot of the directory must read files that the user may not.
    GTEST_SKIP() << "needs root to set up files that a user may not read";
  }
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  WriteFileBytes(dir / "secret.bin", PatternBytes(3000));
  WriteFileBytes(dir / "secret.001", PatternBytes(100));
  WriteFileBytes(dir / "open.bin", PatternBytes(3000));
  ASSERT_EQ(::chmod((dir / "secret.bin").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "secret.001").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "open.bin").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((dir / "locked").c_str(), 0755), 0);
  WriteFileBytes(dir / "locked/data.bin", PatternBytes(3000));
  WriteFileBytes(dir / "locked/part.001", PatternBytes(100));
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);

  const struct {
    const char* name;
    std::function<Seen()> run;
  } rows[] = {
      {"split of an unreadable source", [&] { return RunSplit(dir / "secret.bin", 1); }},
      {"checksum of an unreadable file", [&] { return RunChecksum(dir / "secret.bin"); }},
      {"compare with an unreadable file",
       [&] { return RunCompare(dir / "open.bin", dir / "secret.bin"); }},
      {"join of an unreadable first piece", [&] { return RunJoin(dir / "secret.001"); }},
      {"split into a directory the user cannot write",
       [&] { return RunSplit(dir / "locked/data.bin", 1); }},
      {"join into a directory the user cannot write",
       [&] { return RunJoin(dir / "locked/part.001"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Snapshot before = SnapshotOf(dir.Path());
    const auto seen = SeenInChild(row.run, true);
    if (!seen) {
      GTEST_SKIP() << "cannot drop root rights here, so file modes do not apply";
    }
    EXPECT_EQ(*seen, FailedWith(5));
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
  }
}

}  // namespace
