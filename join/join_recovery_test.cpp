// Joins of pieces that recovery files lie beside: ours, and par2's.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "join/join_engine.h"
#include "split/split_engine.h"
#include "testsupport/checked_series.h"
#include "testsupport/temp_dir.h"

namespace {

const std::string& Source() {
  static const std::string bytes = PatternBytes(20 * 16 * 1024 + 99, 57);
  return bytes;
}

std::string PieceName(int number) {
  return "data." + std::string(number < 10 ? "00" : "0") + std::to_string(number);
}

struct JoinRun {
  RunOutcome Outcome{};
  std::vector<std::string> Notices;
  std::string RepairText;
};

JoinRun JoinAt(const TempDir& dir) {
  JoinState state;
  ChooseFirstPiece(state, dir / "data.001");
  JoinRun run;
  run.Outcome =
      JoinFiles(state, {.ShowNotice = [&](const std::string& text) { run.Notices.push_back(text); },
                        .SetFirstPieceText = [](const std::string&) {},
                        .Progress = {}});
  run.RepairText = state.RepairText;
  return run;
}

// Pieces of 16 KiB and their recovery files, made by our split or by par2.
void SplitWithOurSet(const TempDir& dir) {
  WriteFileBytes(dir / "data.bin", Source());
  SplitState state;
  state.SourcePath = dir / "data.bin";
  state.SplitFileSize = 16;
  state.RecoveryPercent = 10;
  ASSERT_EQ(SplitFile(state, {.ShowNotice = [](const std::string&) {}, .Progress = {}}),
            RunOutcome::Completed);
  ::unlink((dir / "data.bin").c_str());
}

void SplitWithTheirSet(const TempDir& dir) {
  WriteFileBytes(dir / "data.bin", Source());
  SplitState state;
  state.SourcePath = dir / "data.bin";
  state.SplitFileSize = 16;
  ASSERT_EQ(SplitFile(state, {.ShowNotice = [](const std::string&) {}, .Progress = {}}),
            RunOutcome::Completed);
  ::unlink((dir / "data.bin").c_str());
  std::vector<std::string> args{"create", "-q", "-q", "-s344", "-c97", "data.par2"};
  for (int number = 1; number <= 21; ++number) {
    args.push_back(PieceName(number));
  }
  ASSERT_EQ(RunProgram("par2", dir.Path(), args).Status, 0);
}

void JoinsAfterRepair(const std::function<void(const TempDir&)>& split) {
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> damage;
    RunOutcome outcome;
    std::string repairText;
    std::vector<std::string> notices;
  };
  const std::vector<Row> rows{
      {"a whole series", [](const TempDir&) {}, RunOutcome::Completed, "", {}},
      {"a piece missing and one damaged",
       [](const TempDir& dir) {
         ::unlink((dir / "data.006").c_str());
         WriteFileBytes(dir / "data.011", "not the piece it was");
       },
       RunOutcome::Completed,
       "data.006 and data.011 repaired from data.par2",
       {}},
      {"more pieces missing than the recovery data covers",
       [](const TempDir& dir) {
         for (const int number : {2, 4, 8}) {
           ::unlink((dir / PieceName(number)).c_str());
         }
       },
       RunOutcome::Refused,
       "",
       {"data.002 is missing; data.004 is missing; data.008 is missing; 47 recovery slices too "
        "few to repair 3 pieces"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir dir;
    split(dir);
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
    row.damage(dir);
    const JoinRun run = JoinAt(dir);
    EXPECT_EQ(run.Outcome, row.outcome);
    EXPECT_EQ(run.RepairText, row.repairText);
    EXPECT_EQ(run.Notices, row.notices);
    if (row.outcome == RunOutcome::Completed) {
      EXPECT_EQ(ReadFileBytes(dir / "data.xxx"), Source());
    } else {
      EXPECT_FALSE(PathExists(dir / "data.xxx"));
    }
  }
}

TEST(JoinRecovery, RepairsFromOurSetFirstOrRefuses) {
  JoinsAfterRepair(SplitWithOurSet);
}

TEST(JoinRecovery, RepairsFromPar2sSetFirstOrRefuses) {
  SKIP_WITHOUT_PAR2();
  JoinsAfterRepair(SplitWithTheirSet);
}

}  // namespace
