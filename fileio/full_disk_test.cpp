// Writes on a real full disk end short with exactly what fitted, no failure.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "copy_bytes.h"
#include "file_record.h"
#include "small_disk.h"
#include "temp_dir.h"

namespace {

constexpr std::size_t DiskSize = 64 * 1024;

// Fills the disk with a file of its own, leaving no room.
void FillUp(const SmallDisk& disk) {
  FileRecord filler;
  AssignPath(filler, disk / "filler");
  CreateOrTruncate(filler);
  const std::string block(4096, 'f');
  while (WriteBlock(filler, block.data(), block.size()) == block.size()) {
  }
  CloseFile(filler);
}

}  // namespace

TEST(FullDisk, WriteBlockEndsShortWithoutFailing) {
  MOUNT_SMALL_DISK_OR_SKIP(disk, DiskSize);
  const std::string bytes = PatternBytes(DiskSize * 2);
  FileRecord record;
  AssignPath(record, *disk / "out");
  CreateOrTruncate(record);
  // Requests that do not divide the disk's pages, so one is cut inside.
  constexpr std::size_t Request = 1000;
  std::size_t total = 0;
  std::size_t put = Request;
  while (put == Request) {
    put = WriteBlock(record, bytes.data() + total, Request);
    total += put;
  }
  CloseFile(record);
  EXPECT_GT(put, 0u) << "the last write should take what fitted";
  EXPECT_LE(total, DiskSize);
  EXPECT_EQ(ReadFileBytes(*disk / "out"), bytes.substr(0, total));
}

TEST(FullDisk, WriteOnAFullDiskTakesNothing) {
  MOUNT_SMALL_DISK_OR_SKIP(disk, DiskSize);
  FillUp(*disk);
  FileRecord record;
  AssignPath(record, *disk / "out");
  CreateOrTruncate(record);
  EXPECT_EQ(WriteBlock(record, "abc", 3), 0u);
  CloseFile(record);
  EXPECT_EQ(FileLength(*disk / "out"), 0);
}

TEST(FullDisk, DevFullTakesNoByte) {
  FileRecord record;
  AssignPath(record, "/dev/full");
  OpenMode = AccessMode::ReadWrite;
  OpenExisting(record);
  EXPECT_EQ(WriteBlock(record, "abc", 3), 0u);
  CloseFile(record);
}

class FullDiskCopy : public testing::TestWithParam<CopyWay> {};

TEST_P(FullDiskCopy, EndsShortWithExactlyTheBytesThatFitted) {
  MOUNT_SMALL_DISK_OR_SKIP(disk, DiskSize);
  TempDir dir;
  const std::string bytes = PatternBytes(DiskSize * 3 + 123);
  WriteFileBytes(dir / "source", bytes);
  PreferredCopyWay = GetParam();
  FileRecord source, target;
  AssignPath(source, dir / "source");
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(source);
  AssignPath(target, *disk / "copy");
  CreateOrTruncate(target);
  const CopyOutcome outcome = CopyBytes(source, target, bytes.size());
  PreferredCopyWay = CopyWay::Kernel;
  EXPECT_EQ(outcome.end, CopyEnd::TargetFull);
  EXPECT_GT(outcome.copied, 0u);
  EXPECT_LT(outcome.copied, bytes.size());
  // The source stands just after the bytes copied.
  char next = 0;
  ASSERT_EQ(ReadBlock(source, &next, 1), 1u);
  EXPECT_EQ(next, bytes[outcome.copied]);
  CloseFile(target);
  EXPECT_EQ(ReadFileBytes(*disk / "copy"), bytes.substr(0, outcome.copied));
}

TEST_P(FullDiskCopy, IntoDevFullCopiesNothing) {
  TempDir dir;
  WriteFileBytes(dir / "source", PatternBytes(5000));
  PreferredCopyWay = GetParam();
  FileRecord source, target;
  AssignPath(source, dir / "source");
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(source);
  AssignPath(target, "/dev/full");
  OpenMode = AccessMode::ReadWrite;
  OpenExisting(target);
  const CopyOutcome outcome = CopyBytes(source, target, 5000);
  PreferredCopyWay = CopyWay::Kernel;
  EXPECT_EQ(outcome.end, CopyEnd::TargetFull);
  EXPECT_EQ(outcome.copied, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothWays, FullDiskCopy,
                         testing::Values(CopyWay::Kernel, CopyWay::Buffered),
                         [](const auto& info) {
                           return info.param == CopyWay::Kernel ? "Kernel" : "Buffered";
                         });
