#include "copy_bytes.h"

#include <gtest/gtest.h>

#include "failure.h"
#include "temp_dir.h"

namespace {

struct Case {
  const char* name;
  std::size_t sourceLength;
  std::size_t readFirst;  // bytes taken with ReadBlock before the copy
  std::uint64_t count;
  std::uint64_t copied;
  CopyEnd end;
};

class CopyBytesWays : public testing::TestWithParam<CopyWay> {
 protected:
  void TearDown() override { PreferredCopyWay = CopyWay::Kernel; }
};

}  // namespace

TEST_P(CopyBytesWays, CopiesFromTheSourcesPositionAndSaysWhyItStopped) {
  const Case cases[] = {
      {"empty source", 0, 0, 100, 0, CopyEnd::SourceEnded},
      {"count reached", 10000, 0, 4096, 4096, CopyEnd::CountReached},
      {"source ends first", 3000, 0, 4096, 3000, CopyEnd::SourceEnded},
      {"count equals length", 4096, 0, 4096, 4096, CopyEnd::CountReached},
      {"nothing asked", 4096, 0, 0, 0, CopyEnd::CountReached},
      {"after a block read", 5000, 1024, 2000, 2000, CopyEnd::CountReached},
      {"after a small read", 5000, 1, 10000, 4999, CopyEnd::SourceEnded},
      {"beyond the read-ahead", 900000, 1024, 800000, 800000, CopyEnd::CountReached},
      {"the read-ahead is more than asked", 900000, 10, 100, 100, CopyEnd::CountReached},
  };
  PreferredCopyWay = GetParam();
  TempDir dir;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string bytes = PatternBytes(row.sourceLength);
    WriteFileBytes(dir / "source", bytes);
    FileRecord source, target;
    AssignPath(source, dir / "source");
    OpenMode = AccessMode::ReadOnly;
    OpenExisting(source);
    std::string head(row.readFirst, '\0');
    ASSERT_EQ(ReadBlock(source, head.data(), row.readFirst), row.readFirst);
    AssignPath(target, dir / "target");
    CreateOrTruncate(target);
    ASSERT_EQ(WriteBlock(target, "T", 1), 1u);

    const CopyOutcome outcome = CopyBytes(source, target, row.count);
    EXPECT_EQ(outcome.copied, row.copied);
    EXPECT_EQ(outcome.end, row.end);
    // Both records stand after the bytes copied: the next read and write
    // continue from there.
    char next = 0;
    const std::size_t rest = ReadBlock(source, &next, 1);
    const std::size_t after = row.readFirst + row.copied;
    ASSERT_EQ(rest, after < bytes.size() ? 1u : 0u);
    if (rest == 1) {
      EXPECT_EQ(next, bytes[after]);
    }
    ASSERT_EQ(WriteBlock(target, "E", 1), 1u);
    CloseFile(target);
    EXPECT_EQ(ReadFileBytes(dir / "target"), "T" + bytes.substr(row.readFirst, row.copied) + "E");
  }
}

TEST_P(CopyBytesWays, ClosedRecordsFailWith103) {
  PreferredCopyWay = GetParam();
  FileRecord source, target;
  try {
    CopyBytes(source, target, 1);
    FAIL() << "no failure";
  } catch (const IoFailure& failure) {
    EXPECT_EQ(failure.Code(), 103);
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, CopyBytesWays,
                         testing::Values(CopyWay::Kernel, CopyWay::Buffered),
                         [](const auto& info) {
                           return info.param == CopyWay::Kernel ? "Kernel" : "Buffered";
                         });

TEST(CopyBytes, FromADeviceFallsBackToPlainReads) {
  // The kernel cannot copy from a character device; the result is the same.
  // Opened for reading only, such a device is refused: it has no end.
  TempDir dir;
  FileRecord source, target;
  AssignPath(source, "/dev/zero");
  OpenMode = AccessMode::ReadWrite;
  OpenExisting(source);
  AssignPath(target, dir / "zeros");
  CreateOrTruncate(target);
  const CopyOutcome outcome = CopyBytes(source, target, 300000);
  EXPECT_EQ(outcome.copied, 300000u);
  EXPECT_EQ(outcome.end, CopyEnd::CountReached);
  CloseFile(target);
  EXPECT_EQ(ReadFileBytes(dir / "zeros"), std::string(300000, '\0'));
}
