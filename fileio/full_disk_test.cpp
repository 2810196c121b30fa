// Writes on a real full disk end short with exactly what fitted, no failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/copy_bytes.h"
#include "fileio/file_record.h"
#include "testsupport/small_disk.h"
#include "testsupport/sparse_files.h"
#include "testsupport/system_call_filter.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"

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

struct Copied {
  CopyOutcome outcome;
  bool sourceStandsAfterIt = false;  // the source's next byte is the first not copied
};

// Copies all of the source into a new target, as the engines do.
Copied CopyAll(const std::string& sourcePath, const std::string& targetPath, CopyWay way) {
  FileRecord source, target;
  AssignPath(source, sourcePath);
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(source);
  AssignPath(target, targetPath);
  CreateOrTruncate(target);
  Copied copied{CopyBytes(source, target, UINT64_MAX, way)};
  CloseFile(target);
  const std::string bytes = ReadFileBytes(sourcePath);
  char next = 0;
  const std::size_t got = ReadBlock(source, &next, 1);
  copied.sourceStandsAfterIt = copied.outcome.copied < bytes.size()
                                   ? got == 1 && next == bytes[copied.outcome.copied]
                                   : got == 0;
  return copied;
}

// True when the target holds the source's first count bytes, and no more.
bool HoldsTheFirstBytes(const std::string& targetPath, const std::string& sourcePath,
                        std::uint64_t count) {
  return FileLength(targetPath) == static_cast<std::int64_t>(count) &&
         ReadFileBytes(targetPath) == ReadFileBytes(sourcePath).substr(0, count);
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
  const Copied copied = CopyAll(dir / "source", *disk / "copy", GetParam());
  EXPECT_EQ(copied.outcome.end, CopyEnd::TargetFull);
  EXPECT_GT(copied.outcome.copied, 0u);
  EXPECT_LT(copied.outcome.copied, bytes.size());
  EXPECT_TRUE(copied.sourceStandsAfterIt);
  EXPECT_TRUE(HoldsTheFirstBytes(*disk / "copy", dir / "source", copied.outcome.copied));
}

TEST_P(FullDiskCopy, IntoDevFullCopiesNothing) {
  TempDir dir;
  WriteFileBytes(dir / "source", PatternBytes(5000));
  FileRecord source, target;
  AssignPath(source, dir / "source");
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(source);
  AssignPath(target, "/dev/full");
  OpenMode = AccessMode::ReadWrite;
  OpenExisting(target);
  const CopyOutcome outcome = CopyBytes(source, target, 5000, GetParam());
  EXPECT_EQ(outcome.end, CopyEnd::TargetFull);
  EXPECT_EQ(outcome.copied, 0u);
}

TEST_P(FullDiskCopy, HolesTakeNoRoomAndDataStillFillsTheDisk) {
  TempDir dir;
  if (const auto why = WhyNoHoles(dir.Path())) {
    GTEST_SKIP() << *why;
  }
  constexpr std::int64_t MiB = 1 << 20;
  const struct {
    const char* name;
    std::int64_t length;
    std::vector<Stretch> data;
    CopyEnd end;
  } rows[] = {
      {"holes far larger than the disk",
       16 * MiB,
       {{8 * MiB, PatternBytes(8192)}},
       CopyEnd::SourceEnded},
      {"more data than fits after a hole",
       2 * MiB,
       {{MiB, PatternBytes(3 * DiskSize)}},
       CopyEnd::TargetFull},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MOUNT_SMALL_DISK_OR_SKIP(disk, DiskSize);
    WriteSparse(dir / "source", row.length, row.data);
    const Copied copied = CopyAll(dir / "source", *disk / "copy", GetParam());
    EXPECT_EQ(copied.outcome.end, row.end);
    EXPECT_TRUE(copied.sourceStandsAfterIt);
    EXPECT_TRUE(HoldsTheFirstBytes(*disk / "copy", dir / "source", copied.outcome.copied));
    if (row.end == CopyEnd::TargetFull) {
      EXPECT_GT(copied.outcome.copied, static_cast<std::uint64_t>(MiB));
    }
  }
}

TEST_P(FullDiskCopy, ALastHoleWithoutRoomIsNotCounted) {
  // A file system that keeps no holes (FAT) must write out the zeros of a
  // last hole when the file is made longer, and may have no room for them.
  // A sandbox that answers every length change with ENOSPC stands in for it.
  TempDir dir;
  if (const auto why = WhyNoHoles(dir.Path())) {
    GTEST_SKIP() << *why;
  }
  constexpr std::uint64_t Data = 20000;
  WriteSparse(dir / "source", 8 << 20, {{0, PatternBytes(Data)}});
  const int result = RunInChild([&] {
    if (!AnswerSystemCall(SYS_ftruncate, ENOSPC)) {
      return 1;
    }
    const Copied copied = CopyAll(dir / "source", dir / "copy", GetParam());
    const bool told = copied.outcome.end == CopyEnd::TargetFull;
    const bool counted = copied.outcome.copied >= Data && copied.outcome.copied < (8 << 20);
    return told && counted && copied.sourceStandsAfterIt &&
                   HoldsTheFirstBytes(dir / "copy", dir / "source", copied.outcome.copied)
               ? 0
               : 2;
  });
  if (result == 1) {
    GTEST_SKIP() << "the kernel takes no system-call filter here";
  }
  EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(BothWays, FullDiskCopy,
                         testing::Values(CopyWay::Kernel, CopyWay::Buffered), [](const auto& info) {
                           return info.param == CopyWay::Kernel ? "Kernel" : "Buffered";
                         });
