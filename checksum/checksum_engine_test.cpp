#include "checksum/checksum_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "checksum/checksum_ranges.h"
#include "fileio/path_names.h"
#include "testsupport/opened_record.h"
#include "testsupport/temp_dir.h"
#include "vocabulary/failure.h"

namespace {

// The design's own definition: the plain total of the byte values, reduced once.
std::uint32_t PlainTotal(const std::string& bytes) {
  const std::uint64_t total = std::accumulate(
      bytes.begin(), bytes.end(), std::uint64_t{0},
      [](std::uint64_t sum, char byte) { return sum + static_cast<unsigned char>(byte); });
  return static_cast<std::uint32_t>(total % ChecksumModulus);
}

class ComputeChecksumTest : public ::testing::Test {
 protected:
  std::uint32_t Checksum(const std::string& bytes) {
    WriteFileBytes(dir / "file", bytes);
    return ComputeChecksum(state);
  }

  TempDir dir;
  ChecksumState state = [this] {
    ChecksumState fresh;
    fresh.FilePath = dir / "file";
    return fresh;
  }();
};

TEST_F(ComputeChecksumTest, SumsByteValuesModuloTheModulus) {
  // The shortest all-255 file whose total reaches the modulus.
  const std::size_t reaching = (ChecksumModulus + 254) / 255;
  const struct {
    const char* name;
    std::string bytes;
    std::uint32_t expected;
  } cases[] = {
      {"empty", "", 0},
      {"abc", "abc", 294},
      {"a block of 255", std::string(1024, '\xFF'), 261120},
      {"all 255 just below the modulus", std::string(reaching - 1, '\xFF'),
       static_cast<std::uint32_t>(255 * (reaching - 1))},
      {"all 255 reaching the modulus", std::string(reaching, '\xFF'), 11},
      {"all 255, one byte more", std::string(reaching + 1, '\xFF'), 266},
      {"a byte of 200 adds 200", std::string("\x64\xC8", 2), 300},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Checksum(row.bytes), row.expected);
    EXPECT_FALSE(state.ChecksumFile.IsOpen());
  }
}

TEST_F(ComputeChecksumTest, DoesNotDependOnHowBytesFallIntoBlocks) {
  for (const std::size_t length :
       {1u,    63u,   64u,   65u,     127u,    128u,    129u,    191u,
        192u,  193u,  1023u, 1024u,   1025u,   2047u,   2048u,   2049u,
        5119u, 5120u, 5121u, 200000u, 262143u, 262144u, 262145u, 600001u}) {
    SCOPED_TRACE(length);
    const std::string bytes = PatternBytes(length, static_cast<unsigned>(length));
    EXPECT_EQ(Checksum(bytes), PlainTotal(bytes));
  }
}

TEST_F(ComputeChecksumTest, SameBytesInAnotherOrderAndAgainGiveTheSameNumber) {
  std::string bytes = PatternBytes(3000);
  const std::uint32_t first = Checksum(bytes);
  EXPECT_EQ(ComputeChecksum(state), first);
  EXPECT_FALSE(state.ChecksumFile.IsOpen());
  std::reverse(bytes.begin(), bytes.end());
  EXPECT_EQ(Checksum(bytes), first);
}

TEST_F(ComputeChecksumTest, LeavesTheSelectionAndReadsOnly) {
  state.FileChosen = true;
  OpenMode = AccessMode::ReadWrite;
  Checksum("abc");
  EXPECT_EQ(OpenMode, AccessMode::ReadOnly);
  EXPECT_TRUE(state.FileChosen);
  EXPECT_EQ(state.FilePath, dir / "file");
}

TEST_F(ComputeChecksumTest, FailureLeavesTheRecordClosed) {
  const struct {
    const char* name;
    std::string path;
    int expectedCode;  // 0: any code
  } cases[] = {
      {"missing file", dir / "missing", ErrorCode::FileNotFound},
      // Opens, then fails at the first read (address 0 is not mapped).
      {"failing read", "/proc/self/mem", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    state.FilePath = row.path;
    try {
      ComputeChecksum(state);
      ADD_FAILURE() << "no failure";
    } catch (const IoFailure& failure) {
      if (row.expectedCode != 0) {
        EXPECT_EQ(failure.Code(), row.expectedCode);
      }
    }
    EXPECT_FALSE(state.ChecksumFile.IsOpen());
  }
}

TEST_F(ComputeChecksumTest, ReportsProgressInStepsAndAtTheEnd) {
  using Call = std::pair<std::uint64_t, std::uint64_t>;
  const struct {
    const char* name;
    std::uint64_t size;
    std::vector<Call> expected;
  } cases[] = {
      {"empty", 0, {}},
      {"past two steps",
       2 * ProgressStep + 5000,
       {{ProgressStep, 2 * ProgressStep + 5000},
        {2 * ProgressStep, 2 * ProgressStep + 5000},
        {2 * ProgressStep + 5000, 2 * ProgressStep + 5000}}},
      {"exactly one step", ProgressStep, {{ProgressStep, ProgressStep}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WriteFileBytes(dir / "file", PatternBytes(row.size));
    std::vector<Call> seen;
    ComputeChecksum(state, {.Progress = [&](std::uint64_t done, std::uint64_t total) {
                      seen.emplace_back(done, total);
                    }});
    EXPECT_EQ(seen, row.expected);
  }
}

TEST_F(ComputeChecksumTest, AFileChangedWhileItIsSummedIsToldInPlaceOfASum) {
  const std::string bytes = PatternBytes(2 * ProgressStep);
  WriteFileBytes(state.FilePath, bytes);
  bool changed = false;
  const auto rewriteOnce = [&](std::uint64_t, std::uint64_t) {
    if (!std::exchange(changed, true)) {
      WriteFileBytes(state.FilePath, bytes);  // the same bytes: only the marks tell
    }
  };
  try {
    ComputeChecksum(state, {.Progress = rewriteOnce});
    ADD_FAILURE() << "a sum of a file that changed";
  } catch (const FileChanged& failure) {
    EXPECT_EQ(failure.Text(), FileNameOf(state.FilePath) + " changed while it was read");
  }
  EXPECT_FALSE(state.ChecksumFile.IsOpen());
}

// Ranges of the length of the shortest all-255 file that reaches the
// modulus, on 1, 2 and 16 workers, the last also measured first.
constexpr std::uint64_t Reaching = (ChecksumModulus + 254) / 255;
const struct {
  const char* name;
  RangeReading reading;
} RangedReadings[] = {
    {"1 worker", {.Workers = 1, .RangeLength = Reaching}},
    {"2 workers", {.Workers = 2, .RangeLength = Reaching}},
    {"16 workers", {.Workers = 16, .RangeLength = Reaching}},
    {"16 workers, measured", {.Workers = 16, .RangeLength = Reaching, .Measured = true}},
};

// Ranges of all-255 bytes whose last byte makes the range's total the
// modulus plus more (which may be negative): the running sum wraps at the
// last byte of every range, or at the first of the next.
std::string RangesSumming(std::size_t ranges, int more) {
  std::string range(Reaching - 1, '\xFF');
  range += static_cast<char>(ChecksumModulus - 255 * (Reaching - 1) + more);
  std::string bytes;
  for (std::size_t k = 0; k < ranges; ++k) {
    bytes += range;
  }
  return bytes + "tail";
}

TEST_F(ComputeChecksumTest, InRangesTheSumIsThatOfOneStreamWrappingAtEveryBoundary) {
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"shorter than a range", "abc"},
      {"each range the modulus: a wrap to 0 at its last byte", RangesSumming(6, 0)},
      {"each range one over: a wrap at its last byte", RangesSumming(6, 1)},
      {"each range one under: a wrap at the next one's first byte", RangesSumming(6, -1)},
      {"all 255: wraps inside the ranges", std::string(9 * Reaching + 17, '\xFF')},
      {"any bytes", PatternBytes(5 * Reaching + 3)},
  };
  for (const auto& way : RangedReadings) {
    SCOPED_TRACE(way.name);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      state.Reading = OneStream;
      const std::uint32_t oneStream = Checksum(row.bytes);
      ASSERT_EQ(oneStream, PlainTotal(row.bytes));
      state.Reading = way.reading;
      EXPECT_EQ(ComputeChecksum(state), oneStream);
      EXPECT_FALSE(state.ChecksumFile.IsOpen());
    }
  }
}

// A file that ends before its ranges were read through has been cut since
// it was sized: the worker that meets the end tells it.
TEST_F(ComputeChecksumTest, InRangesAFileCutDuringTheRunIsToldByName) {
  const std::uint64_t length = 4 * Reaching + 100;
  for (const auto& way : RangedReadings) {
    SCOPED_TRACE(way.name);
    for (const std::uint64_t cut : {std::uint64_t{0}, Reaching + 7, 3 * Reaching, length - 1}) {
      SCOPED_TRACE(cut);
      WriteFileBytes(state.FilePath, PatternBytes(cut));
      const FileRecord file = OpenedForReading(state.FilePath);
      const ProgressHook none;
      ProgressTally tally(none, length);
      try {
        ChecksumInRanges(file, length, way.reading, tally);
        ADD_FAILURE() << "a sum of a file cut short";
      } catch (const FileChanged& failure) {
        EXPECT_EQ(failure.Text(), FileNameOf(state.FilePath) + " changed while it was read");
      }
    }
  }
}

TEST_F(ComputeChecksumTest, CountsOnlyTheWrittenBytesOfASparseFileBeyondFourGiB) {
  constexpr std::int64_t FourGiB = std::int64_t{1} << 32;
  const int fd = ::open(state.FilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, FourGiB + 4096), 0);
  const char low = 55, high = static_cast<char>(200);
  ASSERT_EQ(::pwrite(fd, &low, 1, 5), 1);
  ASSERT_EQ(::pwrite(fd, &high, 1, FourGiB + 10), 1);
  ::close(fd);
  EXPECT_EQ(ComputeChecksum(state), 255u);
}

}  // namespace
