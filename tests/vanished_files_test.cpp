// Files that were chosen and then went away before Start. A window keeps
// only the chosen path, so the run meets the file system as it is then.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "vocabulary/failure.h"
#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"

namespace {

class VanishedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir / "data.001", piece1);
    WriteFileBytes(dir / "data.002", PatternBytes(1024, 2));
    WriteFileBytes(dir / "data.003", PatternBytes(10, 3));
    WriteFileBytes(dir / "source.bin", PatternBytes(3000, 4));
    WriteFileBytes(dir / "other.bin", PatternBytes(3000, 4));
    WriteFileBytes(dir / "notes.txt", "an unrelated file");
  }

  // Removes the chosen file, then takes the snapshot that the run must keep.
  Snapshot Remove(const std::string& name) {
    std::filesystem::remove_all(dir / name);
    return SnapshotOf(dir.Path());
  }

  TempDir dir;
  const std::string piece1 = PatternBytes(1024, 1);
};

TEST_F(VanishedFiles, FirstPieceRemovedFailsBeforeAnyTargetExists) {
  const std::string chosen = dir / "data.001";
  const Snapshot before = Remove("data.001");
  EXPECT_EQ(RunJoin(chosen), FailedWith(ErrorCode::FileNotFound));
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
}

// The first missing number ends what is joined; the pieces after it are
// named, so that nobody takes the rebuilt file for whole.
TEST_F(VanishedFiles, SecondPieceRemovedEndsTheJoinAfterTheFirstAndSaysSo) {
  const std::string chosen = dir / "data.001";
  const Snapshot before = Remove("data.002");
  EXPECT_EQ(RunJoin(chosen),
            EndedWith("Incomplete",
                      {"data.002 is missing; data.003 was not joined; data.xxx holds data.001"}));
  EXPECT_EQ(ReadFileBytes(dir / "data.xxx"), piece1);
  EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{"data.xxx"});
}

TEST_F(VanishedFiles, ASourceRemovedAfterChoosingFailsAndCreatesNothing) {
  const struct {
    const char* name;
    const char* removed;
    std::function<Seen()> run;
    int code;
  } rows[] = {
      {"split", "source.bin", [&] { return RunSplit(dir / "source.bin", 1); },
       ErrorCode::FileNotFound},
      {"compare, first file", "source.bin",
       [&] { return RunCompare(dir / "source.bin", dir / "other.bin"); }, ErrorCode::FileNotFound},
      {"compare, second file", "other.bin",
       [&] { return RunCompare(dir / "source.bin", dir / "other.bin"); }, ErrorCode::FileNotFound},
      {"checksum", "source.bin", [&] { return RunChecksum(dir / "source.bin"); },
       ErrorCode::FileNotFound},
      {"split, the source's directory removed", "sub",
       [&] { return RunSplit(dir / "sub/source.bin", 1); }, ErrorCode::PathNotFound},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::create_directory(dir / "sub");
    WriteFileBytes(dir / "sub/source.bin", PatternBytes(3000, 5));
    WriteFileBytes(dir / "source.bin", PatternBytes(3000, 4));
    WriteFileBytes(dir / "other.bin", PatternBytes(3000, 4));
    const Snapshot before = Remove(row.removed);
    EXPECT_EQ(row.run(), FailedWith(row.code));
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
  }
}

}  // namespace
