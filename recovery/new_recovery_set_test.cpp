#include "recovery/new_recovery_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> NamesOf(const std::vector<RecoveryFile>& files) {
  std::vector<std::string> names;
  for (const RecoveryFile& file : files) {
    names.push_back(file.Path);
  }
  return names;
}

TEST(RecoveryFiles, AreNamedAndFilledAsPar2NamesAndFillsThem) {
  struct Row {
    std::uint32_t count, most;
    std::vector<std::string> names;
  };
  const std::vector<Row> rows{
      {1, 100, {"d/a.vol0+1.par2"}},
      {9, 100, {"d/a.vol0+1.par2", "d/a.vol1+2.par2", "d/a.vol3+4.par2", "d/a.vol7+2.par2"}},
      {10, 100, {"d/a.vol00+1.par2", "d/a.vol01+2.par2", "d/a.vol03+4.par2", "d/a.vol07+3.par2"}},
      {100,
       100,
       {"d/a.vol000+01.par2", "d/a.vol001+02.par2", "d/a.vol003+04.par2", "d/a.vol007+08.par2",
        "d/a.vol015+16.par2", "d/a.vol031+32.par2", "d/a.vol063+37.par2"}},
      // None holds more than most, the rest spread over as many as it takes.
      {20,
       5,
       {"d/a.vol00+1.par2", "d/a.vol01+2.par2", "d/a.vol03+4.par2", "d/a.vol07+5.par2",
        "d/a.vol12+5.par2", "d/a.vol17+3.par2"}},
  };
  for (const Row& row : rows) {
    const std::vector<RecoveryFile> files = RecoveryFilesOf("d/a", row.count, row.most);
    EXPECT_EQ(NamesOf(files), row.names) << row.count;
    std::uint32_t next = 0;
    for (const RecoveryFile& file : files) {
      EXPECT_EQ(file.First, next);
      next += file.Count;
    }
    EXPECT_EQ(next, row.count);
  }
}

TEST(RecoveryFigures, AboutAThousandSlicesTheSameInEveryFullPiece) {
  struct Row {
    const char* name;
    std::vector<std::uint64_t> lengths;
    std::uint64_t pieceBytes;
    unsigned percent;
    RecoveryFigures figures;
  };
  const std::uint64_t MiB = 1024 * 1024;
  std::vector<std::uint64_t> tenAndAThird(10, MiB);
  tenAndAThird.push_back(MiB / 3);
  const std::vector<Row> rows{
      // 91 slices of 11524 bytes a piece, 31 for the short one.
      {"ten full pieces and a short one", tenAndAThird, MiB, 10, {11524, 941, 95}},
      {"one short piece", {1000}, MiB, 10, {1052, 1, 1}},
      {"a piece of 3 bytes", {3}, 1024, 100, {4, 1, 1}},
      {"an empty last piece has no slices", {MiB, MiB, 0}, MiB, 50, {2100, 1000, 500}},
      {"999 pieces take two slices each",
       std::vector<std::uint64_t>(999, MiB),
       MiB,
       1,
       {524288, 1998, 20}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RecoveryFigures figures = FiguresFor(row.lengths, row.pieceBytes, row.percent);
    EXPECT_EQ(figures.SliceSize, row.figures.SliceSize);
    EXPECT_EQ(figures.InputSlices, row.figures.InputSlices);
    EXPECT_EQ(figures.RecoverySlices, row.figures.RecoverySlices);
    EXPECT_EQ(figures.SliceSize % 4, 0U);
  }
}

}  // namespace
