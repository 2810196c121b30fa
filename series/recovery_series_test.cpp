// The pieces of a series checked against and repaired from recovery files,
// ours and those Debian's par2 makes of the same pieces.

#include "series/recovery_series.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fileio/file_record.h"
#include "publish/output_access.h"
#include "publish/result_files.h"
#include "recovery/encoder.h"
#include "recovery/new_recovery_set.h"
#include "recovery/set_repair.h"
#include "series/verify.h"
#include "testsupport/checked_series.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr std::size_t PieceBytes = 32 * 1024;
constexpr int Pieces = 20;  // and a short last one

const std::string& Source() {
  static const std::string bytes = PatternBytes(Pieces * PieceBytes + 777, 41);
  return bytes;
}

std::string PieceName(int number) {
  return "data." + std::string(number < 10 ? "00" : "0") + std::to_string(number);
}

std::string Joined(const TempDir& dir) {
  std::string bytes;
  for (int number = 1; PathExists(dir / PieceName(number)); ++number) {
    bytes += ReadFileBytes(dir / PieceName(number));
  }
  return bytes;
}

void WritePieces(const TempDir& dir) {
  for (int number = 1; number <= Pieces + 1; ++number) {
    WriteFileBytes(dir / PieceName(number), Source().substr((number - 1) * PieceBytes, PieceBytes));
  }
}

// Our set for the pieces, 10% of them, as a split writes it.
void WriteOurSet(const TempDir& dir) {
  WriteFileBytes(dir / "whole.bin", Source());
  FileRecord source;
  AssignPath(source, dir / "whole.bin");
  OpenRegularFile(source);
  std::vector<CoveredFile> files;
  std::vector<std::uint64_t> lengths;
  for (int number = 1; number <= Pieces + 1; ++number) {
    const std::uint64_t offset = (number - 1) * PieceBytes;
    files.push_back({PieceName(number), offset, std::min(PieceBytes, Source().size() - offset)});
    lengths.push_back(files.back().Length);
  }
  const RecoveryFigures figures = FiguresFor(lengths, PieceBytes, 10);
  const OutputAccess access = OutputAccess::Of(source);
  ResultFiles results(dir / "data.par2");
  ASSERT_TRUE(WriteRecoverySet(results, source, files, figures, dir / "data", access, 4, [] {}));
  results.Finish();
  CloseFile(source);
  ::unlink((dir / "whole.bin").c_str());
}

// par2's set for the pieces, with as many slices as ours: made once, as
// par2 takes its time, and copied beside each series.
void WriteTheirSet(const TempDir& dir) {
  static const TempDir made;
  static const bool done = [] {
    WritePieces(made);
    std::vector<std::string> args{"create", "-q", "-q", "-s684", "-c97", "data.par2"};
    for (int number = 1; number <= Pieces + 1; ++number) {
      args.push_back(PieceName(number));
    }
    return RunProgram("par2", made.Path(), args).Status == 0;
  }();
  ASSERT_TRUE(done);
  for (const std::string& name : NamesIn(made.Path())) {
    if (name.ends_with(".par2")) {
      WriteFileBytes(dir / name, ReadFileBytes(made / name));
    }
  }
}

void FlipByte(const std::string& path, std::size_t at) {
  std::string bytes = ReadFileBytes(path);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x21);
  WriteFileBytes(path, bytes);
}

struct Damage {
  const char* name;
  std::function<void(const TempDir&)> apply;
  std::vector<std::string> faults;
  bool repairable;
};

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages{
      {"bits flipped in one piece",
       [](const TempDir& dir) { FlipByte(dir / "data.004", 1000); },
       {"data.004 is damaged: 1 of 48 slices does not match data.par2"},
       true},
      {"a piece missing",
       [](const TempDir& dir) { ::unlink((dir / "data.007").c_str()); },
       {"data.007 is missing"},
       true},
      {"a piece cut short",
       [](const TempDir& dir) { ASSERT_EQ(::truncate((dir / "data.012").c_str(), 4000), 0); },
       {"data.012 is damaged: 43 of 48 slices do not match data.par2"},
       true},
      {"a piece grown longer",
       [](const TempDir& dir) {
         WriteFileBytes(dir / "data.003", ReadFileBytes(dir / "data.003") + "tail");
       },
       {"data.003 is damaged: it is longer than data.par2 says"},
       true},
      {"bits flipped in one piece, the first recovery file missing",
       [](const TempDir& dir) {
         FlipByte(dir / "data.004", 3000);
         ::unlink((dir / "data.vol00+01.par2").c_str());
       },
       {"data.004 is damaged: 1 of 48 slices does not match data.par2"},
       true},
      {"the last piece cut short at an odd length",
       [](const TempDir& dir) { ASSERT_EQ(::truncate((dir / "data.021").c_str(), 701), 0); },
       {"data.021 is damaged: 1 of 2 slices does not match data.par2"},
       true},
      {"a piece grown longer, another damaged",
       [](const TempDir& dir) {
         WriteFileBytes(dir / "data.021", ReadFileBytes(dir / "data.021") + "tail");
         FlipByte(dir / "data.006", 7);
       },
       {"data.006 is damaged: 1 of 48 slices does not match data.par2",
        "data.021 is damaged: it is longer than data.par2 says"},
       true},
      {"two pieces damaged",
       [](const TempDir& dir) {
         FlipByte(dir / "data.001", 0);
         FlipByte(dir / "data.021", 776);
       },
       {"data.001 is damaged: 1 of 48 slices does not match data.par2",
        "data.021 is damaged: 1 of 2 slices does not match data.par2"},
       true},
      {"more damage than the recovery data covers",
       [](const TempDir& dir) {
         ::unlink((dir / "data.002").c_str());
         ::unlink((dir / "data.009").c_str());
         ::unlink((dir / "data.015").c_str());
       },
       {"data.002 is missing", "data.009 is missing", "data.015 is missing"},
       false},
      {"the index missing, the recovery files there",
       [](const TempDir& dir) {
         ::unlink((dir / "data.par2").c_str());
         ::unlink((dir / "data.005").c_str());
       },
       {"data.005 is missing"},
       true},
      {"the index damaged",
       [](const TempDir& dir) {
         FlipByte(dir / "data.par2", 100);
         FlipByte(dir / "data.010", 5);
       },
       {"data.010 is damaged: 1 of 48 slices does not match data.par2"},
       true},
  };
  return damages;
}

void CheckAndRepair(const std::function<void(const TempDir&)>& writeSet) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    const TempDir dir;
    WritePieces(dir);
    writeSet(dir);
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
    EXPECT_EQ(VerifySeries(dir / "data.001", {}).Summary, "21 pieces match data.par2");
    damage.apply(dir);
    const Verification found = VerifySeries(dir / "data.001", {});
    EXPECT_EQ(found.Refusal, "");
    EXPECT_EQ(found.Faults, damage.faults);
    EXPECT_EQ(found.Summary.ends_with("enough to repair them"), damage.repairable) << found.Summary;
    const SeriesRepair repair = RepairSeries(dir / "data");
    EXPECT_EQ(repair.Whole, damage.repairable) << repair.Summary;
    if (damage.repairable) {
      EXPECT_EQ(Joined(dir), Source());
      EXPECT_EQ(VerifySeries(dir / "data.001", {}).Faults, std::vector<std::string>{});
    }
    EXPECT_FALSE(PathExists(dir / ".partitor-lock")) << "a lock is left";
  }
}

TEST(RecoverySeries, OurSetTellsAndRepairsTheDamage) {
  CheckAndRepair(WriteOurSet);
}

TEST(RecoverySeries, Par2sSetOfThePiecesTellsAndRepairsTheDamage) {
  SKIP_WITHOUT_PAR2();
  CheckAndRepair(WriteTheirSet);
}

TEST(RecoverySeries, LostSlicesAreRebuiltInPassesWhereTheMemoryHoldsFewOfThem) {
  for (const Damage& damage : Damages()) {
    if (!damage.repairable) {
      continue;
    }
    SCOPED_TRACE(damage.name);
    const TempDir dir;
    WritePieces(dir);
    WriteOurSet(dir);
    damage.apply(dir);
    const RecoveryCheck found = CheckWithRecovery(dir / "data", {}, SliceSum::Kept);
    ASSERT_EQ(found.Refusal, "");
    // Three slices at a time: a missing piece's 48 take 16 passes.
    ResultFiles results(dir / "data.par2");
    const SetRepair repair = RepairSet(
        found.Read, found.Check, results, 4, [] {}, 3 * SliceStride(found.Read.Set.SliceSize));
    EXPECT_EQ(repair.Result, SetRepair::Outcome::Repaired);
    results.Finish();
    EXPECT_EQ(Joined(dir), Source());
  }
}

TEST(RecoverySeries, AVerifyByTheRecoveryFilesTellsItsProgress) {
  const TempDir dir;
  WritePieces(dir);
  WriteOurSet(dir);
  FlipByte(dir / "data.002", 9);
  for (const char* named : {"data.001", "data.par2"}) {
    SCOPED_TRACE(named);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
    VerifySeries(dir / named,
                 [&](std::uint64_t done, std::uint64_t total) { heard.emplace_back(done, total); });
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(),
              std::make_pair(std::uint64_t{Source().size()}, std::uint64_t{Source().size()}));
  }
}

TEST(RecoverySeries, TheSeriesIsNamedByAnyOfItsRecoveryFiles) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows{
      {"d/data.par2", "d/data"},           {"d/data.vol00+01.par2", "d/data"},
      {"d/data.vol127+73.par2", "d/data"}, {"data.volume.par2", "data.volume"},
      {"d/data.001", std::nullopt},        {"d/data.par2x", std::nullopt},
  };
  for (const auto& [path, base] : rows) {
    EXPECT_EQ(BaseOfRecoveryFile(path), base) << path;
  }
}

TEST(RecoverySeries, WithoutUsableRecoveryFilesNothingIsCheckedOrRepaired) {
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> apply;
    std::string refusal;
  };
  const std::vector<Row> rows{
      {"no recovery file", [](const TempDir&) {},
       "no recovery file of the series lies beside it (data.par2)"},
      {"a recovery file of nothing but noise",
       [](const TempDir& dir) { WriteFileBytes(dir / "data.par2", PatternBytes(5000, 3)); },
       "data.par2 cannot be used: no recovery file holds a whole main packet"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir dir;
    WritePieces(dir);
    row.apply(dir);
    EXPECT_EQ(VerifySeries(dir / "data.par2", {}).Refusal, row.refusal);
    EXPECT_EQ(RepairSeries(dir / "data").Refusal, row.refusal);
  }
}

}  // namespace
