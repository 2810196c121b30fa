#include "split/piece_naming.h"

#include <gtest/gtest.h>

#include "fileio/path_names.h"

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
