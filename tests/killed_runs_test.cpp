// A run killed outright (SIGKILL: no handler runs, nothing is tidied up):
// no name leads to part of a file. The pieces under their names are whole
// pieces of the source, a join of them tells that the series was cut off,
// and a join leaves no target.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "vocabulary/progress.h"
#include "split/piece_naming.h"
#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"

namespace {

// Kills the process at its first progress step, in the middle of its run.
const ProgressHook KilledAtTheFirstStep = [](std::uint64_t, std::uint64_t) { ::raise(SIGKILL); };

TEST(KilledRun, ASplitLeavesOnlyWholePiecesOfTheSourceUnderTheirNames) {
  // Many small pieces, so that some are named before the run is killed:
  // a group of 64 once the next is complete too.
  constexpr std::uint32_t PieceKiB = 32;
  constexpr std::size_t PieceBytes = PieceKiB * 1024;
  TempDir dir;
  const std::string source = PatternBytes(2 * ProgressStep + 1000);
  WriteFileBytes(dir / "s.bin", source);

  EXPECT_EQ(RunInChild([&] {
              RunSplit(dir / "s.bin", PieceKiB, KilledAtTheFirstStep);
              return 0;
            }),
            -1)
      << "killed";

  std::vector<std::string> expected = {"s.bin"};
  int pieces = 0;
  while (PathExists(dir / ("s." + PieceNumberText(pieces + 1)))) {
    ++pieces;
    const std::string name = "s." + PieceNumberText(pieces);
    expected.push_back(name);
    EXPECT_TRUE(ReadFileBytes(dir / name) == source.substr((pieces - 1) * PieceBytes, PieceBytes))
        << name << " is no whole piece of the source";
  }
  ASSERT_GT(pieces, 0) << "the run named pieces before it was killed";
  EXPECT_LT(static_cast<std::uint64_t>(pieces) * PieceBytes, ProgressStep);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(dir.Path()), expected) << "only whole pieces, and no file of the run's own";

  const std::string last = "s." + PieceNumberText(pieces);
  EXPECT_EQ(RunJoin(dir / "s.001"),
            EndedWith("Incomplete", {last +
                                     ", the last piece, is as long as s.001: the pieces "
                                     "after it are missing; s.xxx holds s.001 to " +
                                     last}));
}

TEST(KilledRun, AJoinLeavesNoTargetAndAnOldZZZAsItWas) {
  const struct {
    const char* name;
    std::vector<std::string> taken;
  } rows[] = {
      {"a new target", {}},
      {"over s.ZZZ", {"s.xxx", "s.YYY", "s.ZZZ"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string source = PatternBytes(2 * ProgressStep + 1000);
    WriteFileBytes(dir / "s.001", source.substr(0, ProgressStep));
    WriteFileBytes(dir / "s.002", source.substr(ProgressStep, ProgressStep));
    WriteFileBytes(dir / "s.003", source.substr(2 * ProgressStep));
    for (const std::string& name : row.taken) {
      WriteFileBytes(dir / name, "an older join");
    }
    const Snapshot before = SnapshotOf(dir.Path());

    EXPECT_EQ(RunInChild([&] {
                RunJoin(dir / "s.001", KilledAtTheFirstStep);
                return 0;
              }),
              -1)
        << "killed";

    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
  }
}

}  // namespace
