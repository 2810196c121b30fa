#include "fileio/copy_bytes.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/path_names.h"
#include "testsupport/sparse_files.h"
#include "testsupport/system_call_filter.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"
#include "vocabulary/failure.h"

namespace {

struct Case {
  const char* name;
  std::size_t sourceLength;
  std::size_t readFirst;  // bytes taken with ReadBlock before the copy
  std::uint64_t count;
  std::uint64_t copied;
  CopyEnd end;
};

// Opens dir's "source" to be read and a new, empty "target", as a run does.
void OpenSourceAndNewTarget(const TempDir& dir, FileRecord& source, FileRecord& target) {
  AssignPath(source, dir / "source");
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(source);
  AssignPath(target, dir / "target");
  CreateOrTruncate(target);
}

class CopyBytesWays : public testing::TestWithParam<CopyWay> {
 protected:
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
  TempDir dir;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string bytes = PatternBytes(row.sourceLength);
    WriteFileBytes(dir / "source", bytes);
    FileRecord source, target;
    OpenSourceAndNewTarget(dir, source, target);
    std::string head(row.readFirst, '\0');
    ASSERT_EQ(ReadBlock(source, head.data(), row.readFirst), row.readFirst);
    ASSERT_EQ(WriteBlock(target, "T", 1), 1u);

    const CopyOutcome outcome = CopyBytes(source, target, row.count, GetParam());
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
  FileRecord source, target;
  try {
    CopyBytes(source, target, 1, GetParam());
    FAIL() << "no failure";
  } catch (const IoFailure& failure) {
    EXPECT_EQ(failure.Code(), 103);
  }
}

TEST_P(CopyBytesWays, LeavesTheSourcesHolesAsHoles) {
  TempDir dir;
  if (const auto why = WhyNoHoles(dir.Path())) {
    GTEST_SKIP() << *why;
  }
  constexpr std::int64_t K = 64 * 1024;
  const std::string data = PatternBytes(2 * K);
  const struct {
    const char* name;
    std::int64_t length;
    std::vector<Stretch> stretches;
  } layouts[] = {
      {"a hole only", 40 * K, {}},
      {"data between holes", 40 * K, {{10 * K, data}}},
      {"data at both ends", 40 * K, {{0, data}, {38 * K, data}}},
      {"holes and data in turn", 40 * K, {{0, data}, {9 * K, data}, {20 * K, data}}},
      // a stretch that does not end on a block of the disk
      {"an odd length", 40 * K + 123, {{K + 7, data}, {40 * K + 100, "end"}}},
  };
  for (const auto& layout : layouts) {
    // Whole, and in cuts that fall inside holes and data, as split and join
    // cut a copy into pieces and progress steps.
    for (const std::uint64_t cut : {std::uint64_t{0}, std::uint64_t{5 * K + 321}}) {
      SCOPED_TRACE(std::string(layout.name) + (cut ? ", in cuts" : ", whole"));
      WriteSparse(dir / "source", layout.length, layout.stretches);
      FileRecord source, target;
      OpenSourceAndNewTarget(dir, source, target);
      std::uint64_t copied = 0;
      for (CopyOutcome part; part.end == CopyEnd::CountReached; copied += part.copied) {
        part = CopyBytes(source, target, cut ? cut : UINT64_MAX, GetParam());
        // Every cut leaves the target as long as what it holds.
        ASSERT_EQ(FileLength(dir / "target"), static_cast<std::int64_t>(copied + part.copied));
      }
      ASSERT_EQ(WriteBlock(target, "E", 1), 1u);
      CloseFile(target);
      EXPECT_EQ(copied, static_cast<std::uint64_t>(layout.length));
      EXPECT_TRUE(ReadFileBytes(dir / "target") ==
                  SparseBytes(layout.length, layout.stretches) + "E");
      std::int64_t dataBytes = 1;  // the mark
      for (const auto& stretch : layout.stretches) {
        dataBytes += static_cast<std::int64_t>(stretch.second.size());
      }
      EXPECT_LE(AllocatedBytes(dir / "target"), std::max<std::int64_t>(2 * dataBytes, 4096))
          << "holes were filled in";
    }
  }
}

TEST_P(CopyBytesWays, AFailureNamesTheFileWhoseCallFailed) {
  // The kernel's copy fails as well, as it would on a failing disk; its error
  // does not say which of the two files failed.
  const struct {
    const char* name;
    std::optional<long> plainCall;  // answered EIO too
    std::string answer;
  } rows[] = {
      {"only the kernel's copy fails", std::nullopt, "copied"},
      {"a read fails", SYS_read, "source"},
      {"a write fails", SYS_write, "target"},
  };
  TempDir dir;
  // More than one read-ahead buffer, so that the copy takes several steps.
  const std::string bytes = PatternBytes(600000);
  WriteFileBytes(dir / "source", bytes);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string answer = AnswerInChild(
        {"no filter", "copied", "cut short", "source", "target"}, [&]() -> std::string {
          if (!AnswerSystemCall(SYS_copy_file_range, EIO) ||
              (row.plainCall && !AnswerSystemCall(*row.plainCall, EIO))) {
            return "no filter";
          }
          FileRecord source, target;
          OpenSourceAndNewTarget(dir, source, target);
          try {
            const CopyOutcome outcome = CopyBytes(source, target, UINT64_MAX, GetParam());
            return outcome.copied == bytes.size() && outcome.end == CopyEnd::SourceEnded
                       ? "copied"
                       : "cut short";
          } catch (const IoFailure& failure) {
            return FileNameOf(failure.Path());
          }
        });
    if (answer == "no filter") {
      GTEST_SKIP() << "the kernel takes no system-call filter here";
    }
    EXPECT_EQ(answer, row.answer);
    if (row.answer == "copied") {
      EXPECT_TRUE(ReadFileBytes(dir / "target") == bytes) << "the copy went on with plain calls";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, CopyBytesWays,
                         testing::Values(CopyWay::Kernel, CopyWay::Buffered), [](const auto& info) {
                           return info.param == CopyWay::Kernel ? "Kernel" : "Buffered";
                         });

TEST(CopyBytes, WritesZerosForHolesOverBytesTheTargetAlreadyHas) {
  // A hole left there would keep the target's old bytes.
  TempDir dir;
  WriteSparse(dir / "source", 300000, {{100000, "data"}});
  WriteFileBytes(dir / "target", std::string(400000, 'T'));
  FileRecord source, target;
  AssignPath(source, dir / "source");
  AssignPath(target, dir / "target");
  OpenMode = AccessMode::ReadWrite;
  OpenExisting(source);
  OpenExisting(target);
  EXPECT_EQ(CopyBytes(source, target, UINT64_MAX).copied, 300000u);
  CloseFile(target);
  EXPECT_TRUE(ReadFileBytes(dir / "target") ==
              SparseBytes(300000, {{100000, "data"}}) + std::string(100000, 'T'));
}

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
