#include "split/piece_naming.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "fileio/path_names.h"
#include "testsupport/temp_dir.h"

TEST(PieceNumberText, EveryRangeAndBoundary) {
  const struct {
    int number;
    const char* text;
  } rows[] = {
      {0, "000"},   {1, "001"},    {9, "009"},     {10, "010"}, {99, "099"},     {100, "100"},
      {999, "999"}, {1000, "max"}, {32767, "max"}, {-1, "min"}, {-32768, "min"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(PieceNumberText(row.number), row.text);
  }
}

TEST(PiecePaths, FromTheSource) {
  const struct {
    const char* source;
    const char* piece1;
    const char* piece2;
    const char* piece12;
  } rows[] = {
      {"/data/archive.zip", "/data/archive.001", "/data/archive.002", "/data/archive.012"},
      {"/data/archive", "/data/archive.001", "/data/archive.002", "/data/archive.012"},
      {"/my.dir/archive", "/my.dir/archive.001", "/my.dir/archive.002", "/my.dir/archive.012"},
      {"/data/archive.", "/data/archive.001", "/data/archive.002", "/data/archive.012"},
      {"/srv/my.dir/archive.tar.gz", "/srv/my.dir/archive.tar.001", "/srv/my.dir/archive.tar.002",
       "/srv/my.dir/archive.tar.012"},
      {"/data/v1.2:final", "/data/v1.001", "/data/v1.002", "/data/v1.012"},
      {"/data/C:\\DATA\\ARCHIVE.ZIP", "/data/C:\\DATA\\ARCHIVE.001", "/data/C:\\DATA\\ARCHIVE.002",
       "/data/C:\\DATA\\ARCHIVE.012"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(SourcePiecePath(row.source, 1), row.piece1);
    EXPECT_EQ(SourcePiecePath(row.source, 1), ChangeExtension(row.source, ".001"));
    EXPECT_EQ(SourcePiecePath(row.source, 2), row.piece2);
    EXPECT_EQ(SourcePiecePath(row.source, 12), row.piece12);
    // Reading the series back from its first piece gives the same names.
    const std::string base = BasePathOf(row.piece1);
    for (int number : {1, 2, 12, 999}) {
      EXPECT_EQ(BasedPiecePath(base, number), SourcePiecePath(row.source, number));
    }
  }
}

TEST(PiecePaths, NumbersFrom1000ShareOneName) {
  EXPECT_EQ(SourcePiecePath("/d/a.zip", 1000), "/d/a.max");
  EXPECT_EQ(SourcePiecePath("/d/a.zip", 5000), "/d/a.max");
  EXPECT_EQ(BasedPiecePath("/d/a", 1000), "/d/a.max");
}

TEST(PiecePaths, ASourceNamedLikeItsFirstPieceIsItsFirstPiece) {
  EXPECT_EQ(SourcePiecePath("/data/archive.001", 1), "/data/archive.001");
}

TEST(PieceNumbersListedBeside, EveryNameEndingInThreeDigitsWhateverItsBase) {
  const struct {
    const char* name;
    std::vector<std::size_t> numbers;  // that the name shows
  } rows[] = {
      {"data.001", {1}},     {"DATA.005", {5}},  // a name in other case is the same name on FAT
      {"other.017", {17}},                       // another base: the lookup tells
      {"data.150. ", {150}},  // FAT looks the name up without the dots and spaces
      {"data.999", {999}},   {"data.000", {0}}, {"data.1000", {}},
      {".123", {123}},       {"data.12", {}},   {"data.xxx", {}},
      {"data.0a1", {}},      {"data_001", {}},  {"data.001.zip", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / "data.bin", "source");
    WriteFileBytes(dir / row.name, "a file");
    const auto listed = PieceNumbersListedBeside(dir / "data.001");
    ASSERT_TRUE(listed);
    std::vector<std::size_t> numbers;
    for (std::size_t number = 0; number < listed->size(); ++number) {
      if (listed->test(number)) {
        numbers.push_back(number);
      }
    }
    EXPECT_EQ(numbers, row.numbers);
  }
}

TEST(PieceNumbersListedBeside, NoneOfADirectoryThatCannotBeListed) {
  TempDir dir;
  EXPECT_EQ(PieceNumbersListedBeside(dir / "gone/data.001"), std::nullopt);
  // Root lists any directory: a file stands for one that may not be listed.
  WriteFileBytes(dir / "file", "");
  EXPECT_EQ(PieceNumbersListedBeside(dir / "file/data.001"), std::nullopt);
}
