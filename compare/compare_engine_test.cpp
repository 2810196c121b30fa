#include "compare/compare_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compare/compare_ranges.h"
#include "fileio/path_names.h"
#include "testsupport/opened_record.h"
#include "testsupport/sparse_files.h"
#include "testsupport/temp_dir.h"
#include "vocabulary/failure.h"

namespace {

constexpr std::int64_t FourGiB = std::int64_t{1} << 32;

// The bytes with every bit of the bytes at the given offsets inverted.
std::string Flipped(std::string bytes, std::initializer_list<std::size_t> offsets) {
  for (const std::size_t at : offsets) {
    bytes.at(at) = static_cast<char>(~bytes.at(at));
  }
  return bytes;
}

std::size_t OpenDescriptorCount() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

class CompareFilesTest : public ::testing::Test {
 protected:
  std::int64_t Compare(const std::string& bytes1, const std::string& bytes2) {
    WriteFileBytes(dir / "one", bytes1);
    WriteFileBytes(dir / "two", bytes2);
    return CompareFiles(state);
  }

  TempDir dir;
  CompareState state = [this] {
    CompareState fresh;
    fresh.File1Path = dir / "one";
    fresh.File2Path = dir / "two";
    return fresh;
  }();
};

TEST_F(CompareFilesTest, GivesLengthEqualityOrFirstDifference) {
  const std::string pattern = PatternBytes(6000);
  // A record reads this much at a time; the first file reads four times as
  // much.
  constexpr std::int64_t ReadSize = ReadAheadStep, LongReadSize = 4 * ReadSize;
  const std::string large = PatternBytes(LongReadSize + 2 * ReadSize + 777);
  const struct {
    const char* name;
    std::string bytes1, bytes2;
    std::int64_t expected;
  } cases[] = {
      {"two empty files", "", "", FilesEqual},
      {"sizes differ by one", pattern.substr(0, 100), pattern.substr(0, 101), UnequalLength},
      {"equal 2048 bytes", pattern.substr(0, 2048), pattern.substr(0, 2048), FilesEqual},
      {"equal 1500 bytes", pattern.substr(0, 1500), pattern.substr(0, 1500), FilesEqual},
      {"last of 1500 bytes", pattern.substr(0, 1500), Flipped(pattern.substr(0, 1500), {1499}),
       1499},
      {"first byte", pattern.substr(0, 3000), Flipped(pattern.substr(0, 3000), {0}), 0},
      {"last byte of a block", pattern.substr(0, 3000), Flipped(pattern.substr(0, 3000), {1023}),
       1023},
      {"first byte of a block", pattern.substr(0, 3000), Flipped(pattern.substr(0, 3000), {1024}),
       1024},
      {"only the first of two differences", pattern, Flipped(pattern, {1050, 5000}), 1050},
      // Around the ends of what a record reads at a time.
      {"last byte of a large read", large, Flipped(large, {ReadSize - 1}), ReadSize - 1},
      {"first byte after a large read", large, Flipped(large, {ReadSize}), ReadSize},
      {"last byte of a longer read", large, Flipped(large, {LongReadSize - 1}), LongReadSize - 1},
      {"first byte after a longer read", large, Flipped(large, {LongReadSize}), LongReadSize},
      {"deep in a later read", large,
       Flipped(large, {2 * ReadSize + 3 * 1024 + 5, 2 * ReadSize + 9000}),
       2 * ReadSize + 3 * 1024 + 5},
      {"last byte of a large file", large, Flipped(large, {large.size() - 1}),
       static_cast<std::int64_t>(large.size()) - 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    state.CompareResult = 12345;
    EXPECT_EQ(Compare(row.bytes1, row.bytes2), row.expected);
    EXPECT_EQ(state.CompareResult, row.expected);
  }
}

TEST_F(CompareFilesTest, ShortFilesAreNotJudgedByAnEarlierRunsBuffers) {
  // The earlier run ends with buffers that differ at 176, beyond 100 bytes.
  const std::string pattern = PatternBytes(1500);
  ASSERT_EQ(Compare(pattern, Flipped(pattern, {1200})), 1200);
  ASSERT_FALSE(state.BlocksEqual);
  EXPECT_EQ(Compare(pattern.substr(0, 100), pattern.substr(0, 100)), FilesEqual);
}

TEST_F(CompareFilesTest, SamePathTwiceIsEqual) {
  WriteFileBytes(dir / "one", PatternBytes(5000));
  state.File2Path = state.File1Path;
  EXPECT_EQ(CompareFiles(state), FilesEqual);
}

TEST_F(CompareFilesTest, LeavesTheSelectionAndReadsOnly) {
  state.File1Chosen = true;
  OpenMode = AccessMode::ReadWrite;
  Compare("abc", "abd");
  EXPECT_EQ(OpenMode, AccessMode::ReadOnly);
  EXPECT_TRUE(state.File1Chosen);
  EXPECT_FALSE(state.File2Chosen);
  EXPECT_EQ(state.File1Path, dir / "one");
  EXPECT_EQ(state.File2Path, dir / "two");
}

TEST_F(CompareFilesTest, FailureLeavesNoFileOpenAndNoResult) {
  WriteFileBytes(dir / "present", "abc");
  const struct {
    const char* name;
    std::string path1, path2;
    int expectedCode;  // 0: any code
  } cases[] = {
      {"first missing", dir / "missing", dir / "present", ErrorCode::FileNotFound},
      {"second missing", dir / "present", dir / "missing", ErrorCode::FileNotFound},
      // Both open, then the first read fails (address 0 is not mapped).
      {"failing read", "/proc/self/mem", "/proc/self/mem", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    state.File1Path = row.path1;
    state.File2Path = row.path2;
    state.CompareResult = 777;
    const std::size_t openBefore = OpenDescriptorCount();
    try {
      CompareFiles(state);
      ADD_FAILURE() << "no failure";
    } catch (const IoFailure& failure) {
      if (row.expectedCode != 0) {
        EXPECT_EQ(failure.Code(), row.expectedCode);
      }
    }
    EXPECT_EQ(OpenDescriptorCount(), openBefore);
    EXPECT_FALSE(state.File1.IsOpen());
    EXPECT_FALSE(state.File2.IsOpen());
    EXPECT_EQ(state.CompareResult, 777);
  }
}

TEST_F(CompareFilesTest, ReportsProgressInStepsAndAtTheEnd) {
  using Call = std::pair<std::uint64_t, std::uint64_t>;
  const std::uint64_t size = 2 * ProgressStep + 5000, stop = ProgressStep + BlockSize;
  const std::string pattern = PatternBytes(size);
  const struct {
    const char* name;
    std::string bytes2;
    std::vector<Call> expected;
  } cases[] = {
      {"equal files", pattern, {{ProgressStep, size}, {2 * ProgressStep, size}, {size, size}}},
      {"a difference after the first step",
       Flipped(pattern, {ProgressStep + 10}),
       {{ProgressStep, size}, {stop, stop}}},
      {"unequal sizes", pattern.substr(1), {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    WriteFileBytes(dir / "one", pattern);
    WriteFileBytes(dir / "two", row.bytes2);
    std::vector<Call> seen;
    CompareFiles(state, {.Progress = [&](std::uint64_t done, std::uint64_t total) {
                   seen.emplace_back(done, total);
                 }});
    EXPECT_EQ(seen, row.expected);
  }
}

TEST_F(CompareFilesTest, AFileChangedDuringTheRunIsToldInPlaceOfAResult) {
  // Bytes all alike, so that what a block left behind looks like the next
  // block, and a rewrite changes no byte: only the file's own marks tell.
  const std::string bytes(2 * ProgressStep + 5000, 'u');
  const struct {
    const char* name;
    std::string changes;
    std::function<void(const std::string&)> change;
  } rows[] = {
      {"file 2 emptied", dir / "two",
       [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
      {"file 1 emptied", dir / "one",
       [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
      {"file 2 cut inside a block", dir / "two",
       [](const std::string& path) {
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(ProgressStep + 1500)), 0);
       }},
      {"file 1 rewritten with the same bytes", dir / "one",
       [&](const std::string& path) { WriteFileBytes(path, bytes); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFileBytes(dir / "one", bytes);
    WriteFileBytes(dir / "two", bytes);
    bool changed = false;
    const auto changeOnce = [&](std::uint64_t, std::uint64_t) {
      if (!std::exchange(changed, true)) {
        row.change(row.changes);
      }
    };
    try {
      CompareFiles(state, {.Progress = changeOnce});
      ADD_FAILURE() << "a result for files that changed";
    } catch (const FileChanged& failure) {
      EXPECT_EQ(failure.Text(), FileNameOf(row.changes) + " changed while it was read");
    }
    EXPECT_TRUE(changed);
    EXPECT_FALSE(state.File1.IsOpen());
    EXPECT_FALSE(state.File2.IsOpen());
  }
}

// The ways to read two files that the ranges are held to: one stream, and
// ranges on 1, 2 and 16 workers, of a length that is no multiple of a block
// and of one longer than a worker's half buffer, so that a range is read in
// parts; the last also measured first.
struct Reading {
  const char* name;
  RangeReading reading;
};
const Reading RangedReadings[] = {
    {"1 worker", {.Workers = 1, .RangeLength = 10000}},
    {"2 workers", {.Workers = 2, .RangeLength = 10000}},
    {"16 workers", {.Workers = 16, .RangeLength = 10000}},
    {"16 workers, long ranges", {.Workers = 16, .RangeLength = 300 * 1024 + 7}},
    {"16 workers, measured", {.Workers = 16, .RangeLength = 10000, .Measured = true}},
};

TEST_F(CompareFilesTest, InRangesEveryAnswerIsThatOfOneStream) {
  for (const Reading& way : RangedReadings) {
    SCOPED_TRACE(way.name);
    const std::uint64_t range = way.reading.RangeLength, length = 7 * range + 123;
    const std::string bytes = PatternBytes(length);
    const struct {
      const char* name;
      std::string bytes1, bytes2;
      std::int64_t expected;
    } rows[] = {
        {"equal files", bytes, bytes, FilesEqual},
        {"two empty files", "", "", FilesEqual},
        {"shorter than a range", bytes.substr(0, 999), Flipped(bytes.substr(0, 999), {998}), 998},
        {"lengths that differ", bytes, bytes.substr(1), UnequalLength},
        {"the first byte of the file", bytes, Flipped(bytes, {0}), 0},
        {"the last byte of the file", bytes, Flipped(bytes, {length - 1}),
         static_cast<std::int64_t>(length) - 1},
        {"the last byte of a range", bytes, Flipped(bytes, {3 * range - 1}),
         static_cast<std::int64_t>(3 * range) - 1},
        {"the first byte of a range", bytes, Flipped(bytes, {3 * range}),
         static_cast<std::int64_t>(3 * range)},
        {"the first byte of the last range", bytes, Flipped(bytes, {7 * range}),
         static_cast<std::int64_t>(7 * range)},
        {"the lowest of differences in many ranges", bytes,
         Flipped(bytes, {6 * range + 1, 2 * range + 77, 2 * range + 900, 5 * range}),
         static_cast<std::int64_t>(2 * range) + 77},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      state.Reading = OneStream;
      ASSERT_EQ(Compare(row.bytes1, row.bytes2), row.expected);
      const auto leftBy = [&] {
        return std::tuple(state.BlocksEqual, state.PositionInBlock, state.Buffer1, state.Buffer2);
      };
      const auto oneStream = leftBy();
      state.Reading = way.reading;
      state.CompareResult = 12345;
      std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
      EXPECT_EQ(CompareFiles(state, {.Progress =
                                         [&](std::uint64_t done, std::uint64_t total) {
                                           heard.emplace_back(done, total);
                                         }}),
                row.expected);
      EXPECT_EQ(state.CompareResult, row.expected);
      EXPECT_TRUE(leftBy() == oneStream) << "the blocks where the difference lies differ";
      if (row.expected == FilesEqual && !row.bytes1.empty()) {
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), std::pair(row.bytes1.size(), row.bytes1.size()));
      }
    }
  }
}

// A file that ends before its ranges were read through has been cut since
// it was sized: the worker that meets the end tells it, naming the file.
TEST_F(CompareFilesTest, InRangesAFileCutDuringTheRunIsToldByName) {
  for (const Reading& way : RangedReadings) {
    SCOPED_TRACE(way.name);
    const std::uint64_t range = way.reading.RangeLength, length = 5 * range + 10;
    const std::string bytes = PatternBytes(length);
    const struct {
      const char* name;
      std::uint64_t length1, length2;
      std::string cut;
    } rows[] = {
        {"the second inside a range", length, 2 * range + 5, dir / "two"},
        {"the second at the end of a range", length, 4 * range, dir / "two"},
        {"the first inside its last range", length - 3, length, dir / "one"},
        {"the first emptied", 0, length, dir / "one"},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      WriteFileBytes(dir / "one", bytes.substr(0, row.length1));
      WriteFileBytes(dir / "two", bytes.substr(0, row.length2));
      const FileRecord one = OpenedForReading(dir / "one"), two = OpenedForReading(dir / "two");
      const ProgressHook none;
      ProgressTally tally(none, length);
      try {
        FirstDifferenceInRanges(one, two, length, way.reading, tally);
        ADD_FAILURE() << "no failure";
      } catch (const FileChanged& failure) {
        EXPECT_EQ(failure.Text(), FileNameOf(row.cut) + " changed while it was read");
      }
    }
  }
}

TEST_F(CompareFilesTest, SizesBeyondFourGiBAreNotCut) {
  // 32-bit sizes would make these two look equal.
  WriteSparse(dir / "one", FourGiB + 1, {});
  WriteSparse(dir / "two", 1, {});
  EXPECT_EQ(CompareFiles(state), UnequalLength);
}

TEST_F(CompareFilesTest, FindsADifferenceBeyondFourGiB) {
  const std::int64_t length = FourGiB + 4096, at = FourGiB + 10;
  WriteSparse(dir / "one", length, {{at, "x"}});
  WriteSparse(dir / "two", length, {});
  EXPECT_EQ(CompareFiles(state), at);
  EXPECT_EQ(CompareOutcomeText(state.CompareResult), "files are not equal at position h10000000A");
}

TEST(CompareBlock, FindsTheFirstDifferingPosition) {
  const struct {
    const char* name;
    std::vector<int> differAt;
    int expected;
  } cases[] = {
      {"equal", {}, static_cast<int>(BlockSize)},
      {"first", {0, 500}, 0},
      {"middle", {500, 501}, 500},
      {"last", {static_cast<int>(BlockSize) - 1}, static_cast<int>(BlockSize) - 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    CompareState state;
    state.Buffer1.fill(7);
    state.Buffer2.fill(7);
    for (const int at : row.differAt) {
      state.Buffer2[at] = 8;
    }
    CompareBlock(state);
    EXPECT_EQ(state.PositionInBlock, row.expected);
    EXPECT_EQ(state.BlocksEqual, row.differAt.empty());
  }
}

TEST(CompareOutcomeText, WordsEveryKindOfResult) {
  const struct {
    std::int64_t result;
    const char* expected;
  } cases[] = {
      {UnequalLength, "files have unequal length"},
      {FilesEqual, "files are equal"},
      {0, "files are not equal at position h00000000"},
      {1050, "files are not equal at position h0000041A"},
      {0xFFFFFFFF, "files are not equal at position hFFFFFFFF"},
      {FourGiB, "files are not equal at position h100000000"},
      {0x123456789ABC, "files are not equal at position h123456789ABC"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.result);
    EXPECT_EQ(CompareOutcomeText(row.result), row.expected);
  }
}

}  // namespace
