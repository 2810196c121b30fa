// Splits with recovery data, and what Debian's par2 makes of the set.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "split/split_engine.h"
#include "testsupport/checked_series.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr std::uint32_t PieceKiB = 64;
// 20 full pieces and a short one: a missing piece is under 10% of the slices.
const std::string& Source() {
  static const std::string bytes = PatternBytes(20 * PieceKiB * 1024 + 12345, 33);
  return bytes;
}

std::string PieceName(int number) {
  return "data." + std::string(number < 10 ? "00" : "0") + std::to_string(number);
}

struct SplitRun {
  RunOutcome Outcome{};
  std::vector<std::string> Notices;
  std::string RecoveryText;
};

SplitRun SplitWithRecovery(const TempDir& dir, unsigned percent, const std::string& bytes) {
  WriteFileBytes(dir / "data.bin", bytes);
  SplitState state;
  state.SourcePath = dir / "data.bin";
  state.SplitFileSize = PieceKiB;
  state.RecoveryPercent = percent;
  SplitRun run;
  run.Outcome =
      SplitFile(state, {.ShowNotice = [&](const std::string& text) { run.Notices.push_back(text); },
                        .Progress = {}});
  run.RecoveryText = state.RecoveryText;
  return run;
}

// The pieces joined again, up to the first missing one.
std::string Joined(const TempDir& dir) {
  std::string bytes;
  for (int number = 1; PathExists(dir / PieceName(number)); ++number) {
    bytes += ReadFileBytes(dir / PieceName(number));
  }
  return bytes;
}

void FlipByte(const std::string& path, std::size_t at) {
  std::string bytes = ReadFileBytes(path);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  WriteFileBytes(path, bytes);
}

TEST(SplitRecovery, TheFiguresAreToldAndEveryFullPieceHasTheSameSlices) {
  const TempDir dir;
  const SplitRun run = SplitWithRecovery(dir, 10, Source());
  ASSERT_EQ(run.Outcome, RunOutcome::Completed);
  EXPECT_TRUE(run.Notices.empty());
  // 48 slices a piece of 65536 bytes: 1368 bytes, the last piece 10 slices.
  EXPECT_EQ(run.RecoveryText,
            "recovery data: 97 recovery slices of 1368 bytes for 10% of 970 slices in the "
            "pieces; a full piece holds 48");
  for (const char* name : {"data.par2", "data.vol00+01.par2", "data.vol63+34.par2"}) {
    EXPECT_TRUE(PathExists(dir / name)) << name;
  }
}

TEST(SplitRecovery, ARunThatCannotMakeTheSetIsRefusedBeforeAnyPiece) {
  struct Row {
    const char* name;
    std::string bytes;
    std::function<void(const TempDir&)> before;
    std::string notice;
  };
  const std::vector<Row> rows{
      {"an empty source", "", {}, "an empty file has no bytes to recover (data.bin)"},
      {"a file that is no recovery file at the index's name", Source(),
       [](const TempDir& dir) { WriteFileBytes(dir / "data.par2", "my notes"); },
       "recovery file name is a file that is no recovery file, not overwritten (data.par2)"},
      {"a link at a recovery file's name", Source(),
       [](const TempDir& dir) {
         ASSERT_EQ(::symlink("elsewhere", (dir / "data.vol01+02.par2").c_str()), 0);
       },
       "recovery file name is a symbolic link, not overwritten (data.vol01+02.par2)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir dir;
    if (row.before) {
      row.before(dir);
    }
    const SplitRun run = SplitWithRecovery(dir, 10, row.bytes);
    EXPECT_EQ(run.Outcome, RunOutcome::Refused);
    EXPECT_EQ(run.Notices, std::vector<std::string>{row.notice});
    EXPECT_FALSE(PathExists(dir / "data.001"));
  }
}

TEST(SplitRecovery, AnEarlierSplitsRecoveryFilesNeverRepairTheNewPieces) {
  const TempDir dir;
  ASSERT_EQ(SplitWithRecovery(dir, 10, Source()).Outcome, RunOutcome::Completed);
  WriteFileBytes(dir / "data.par2x", "another series' file");
  // One byte changed: the old set would take the new piece for a damaged one.
  std::string changed = Source();
  changed[70000] = static_cast<char>(changed[70000] ^ 1);
  const SplitRun plain = SplitWithRecovery(dir, 0, changed);
  EXPECT_EQ(plain.Outcome, RunOutcome::Completed);
  EXPECT_EQ(plain.Notices,
            std::vector<std::string>{
                "removed the recovery files of an earlier split (data.par2 and 7 more)"});
  for (const std::string& name : NamesIn(dir.Path())) {
    EXPECT_FALSE(name.ends_with(".par2")) << name << " is left";
  }
  EXPECT_TRUE(PathExists(dir / "data.par2x"));
  // A split that writes the set anew tells only of the files it does not.
  ASSERT_EQ(SplitWithRecovery(dir, 10, Source()).Outcome, RunOutcome::Completed);
  const SplitRun again = SplitWithRecovery(dir, 5, changed);
  EXPECT_EQ(again.Outcome, RunOutcome::Completed);
  EXPECT_EQ(again.Notices, std::vector<std::string>{"removed the recovery files of an earlier "
                                                    "split (data.vol31+32.par2 and 1 more)"});
}

// What can happen to the pieces on their way, and whether the recovery
// data covers it.
struct Damage {
  const char* name;
  std::function<void(const TempDir&)> apply;
  bool repairable;
};

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages{
      {"nothing", [](const TempDir&) {}, true},
      {"bits flipped in one piece", [](const TempDir& dir) { FlipByte(dir / "data.004", 999); },
       true},
      {"a piece missing", [](const TempDir& dir) { ::unlink((dir / "data.007").c_str()); }, true},
      {"a piece cut short",
       [](const TempDir& dir) { ASSERT_EQ(::truncate((dir / "data.012").c_str(), 5000), 0); },
       true},
      {"two pieces damaged",
       [](const TempDir& dir) {
         FlipByte(dir / "data.002", 0);
         FlipByte(dir / "data.021", 12344);
       },
       true},
      {"the last piece missing", [](const TempDir& dir) { ::unlink((dir / "data.021").c_str()); },
       true},
      {"more damage than the recovery data covers",
       [](const TempDir& dir) {
         ::unlink((dir / "data.003").c_str());
         ::unlink((dir / "data.009").c_str());
         ::unlink((dir / "data.015").c_str());
       },
       false},
      {"the index missing, the recovery files there",
       [](const TempDir& dir) {
         ::unlink((dir / "data.par2").c_str());
         ::unlink((dir / "data.005").c_str());
       },
       true},
      {"the index damaged",
       [](const TempDir& dir) {
         FlipByte(dir / "data.par2", 200);
         FlipByte(dir / "data.010", 3);
       },
       true},
  };
  return damages;
}

TEST(SplitRecovery, Par2RepairsWhatTheSetCovers) {
  SKIP_WITHOUT_PAR2();
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    const TempDir dir;
    ASSERT_EQ(SplitWithRecovery(dir, 10, Source()).Outcome, RunOutcome::Completed);
    ::unlink((dir / "data.bin").c_str());
    damage.apply(dir);
    const std::string index = PathExists(dir / "data.par2") ? "data.par2" : "data.vol00+01.par2";
    const int verified = RunProgram("par2", dir.Path(), {"verify", "-q", index}).Status;
    const bool whole = std::string(damage.name) == "nothing";
    EXPECT_EQ(verified, whole ? 0 : damage.repairable ? 1 : 2);
    const int repaired = RunProgram("par2", dir.Path(), {"repair", "-q", index}).Status;
    EXPECT_EQ(repaired, damage.repairable ? 0 : 2);
    if (damage.repairable) {
      EXPECT_EQ(Joined(dir), Source());
    }
  }
}

}  // namespace
