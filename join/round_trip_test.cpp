// Splitting and joining again gives back the source, whatever its length
// around the piece boundaries, and whichever way the bytes are copied.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>

#include "copy_bytes.h"
#include "join_engine.h"
#include "piece_naming.h"
#include "split_engine.h"
#include "temp_dir.h"

namespace {

constexpr std::uint32_t Modulus = 13725619;

// The additive checksum: the sum of the bytes, as unsigned values, modulo
// 13725619.
std::uint32_t ByteSum(const std::string& bytes) {
  const std::uint64_t sum = std::accumulate(
      bytes.begin(), bytes.end(), std::uint64_t{0},
      [](std::uint64_t total, char byte) { return total + static_cast<unsigned char>(byte); });
  return static_cast<std::uint32_t>(sum % Modulus);
}

class RoundTrip : public testing::TestWithParam<CopyWay> {
 protected:
  void SetUp() override { PreferredCopyWay = GetParam(); }
  void TearDown() override { PreferredCopyWay = CopyWay::Kernel; }
};

TEST_P(RoundTrip, JoiningThePiecesGivesBackTheSource) {
  for (const std::uint32_t sizeKiB : {1u, 3u}) {
    const std::size_t p = std::size_t{sizeKiB} * 1024;
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025},
          p - 1, p, p + 1, 2 * p, 3 * p + 1}) {
      SCOPED_TRACE("piece size " + std::to_string(sizeKiB) + " KiB, length " +
                   std::to_string(length));
      TempDir dir;
      const std::string source = dir / "archive.bin";
      const std::string bytes = PatternBytes(length, static_cast<unsigned>(length));
      WriteFileBytes(source, bytes);

      SplitState split;
      split.SourcePath = source;
      split.SplitFileSize = sizeKiB;
      ASSERT_EQ(SplitFile(split, {[](const std::string& text) { ADD_FAILURE() << text; }, {}}),
                RunOutcome::Completed);
      const std::size_t count = length / p + 1;
      for (std::size_t k = 1; k <= count; ++k) {
        const std::size_t expected = k < count ? p : length % p;
        EXPECT_EQ(FileLength(SourcePiecePath(source, static_cast<int>(k))),
                  static_cast<std::int64_t>(expected))
            << "piece " << k;
      }
      EXPECT_FALSE(PathExists(SourcePiecePath(source, static_cast<int>(count) + 1)));

      JoinState join;
      join.PiecePath = SourcePiecePath(source, 1);
      join.BasePath = BasePathOf(join.PiecePath);
      join.TargetPath = join.BasePath + ".xxx";
      join.FileChosen = true;
      ASSERT_EQ(JoinFiles(join, {[](const std::string& text) { ADD_FAILURE() << text; },
                                 [](const std::string&) {},
                                 {}}),
                RunOutcome::Completed);
      const std::string rebuilt = ReadFileBytes(join.TargetPath);
      EXPECT_EQ(rebuilt.size(), length);
      EXPECT_TRUE(rebuilt == bytes) << "the rebuilt bytes differ";
      EXPECT_EQ(ByteSum(rebuilt), ByteSum(bytes));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CopyWays, RoundTrip, testing::Values(CopyWay::Kernel, CopyWay::Buffered),
                         [](const testing::TestParamInfo<CopyWay>& info) {
                           return info.param == CopyWay::Kernel ? "Kernel" : "Buffered";
                         });

}  // namespace
