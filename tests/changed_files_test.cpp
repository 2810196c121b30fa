// A file written to while a run reads it: what the run made of it would
// hold neither its old bytes nor its new ones for sure. The run fails with
// "NAME changed while it was read", and no result of the bytes read since
// the change gets a name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "vocabulary/progress.h"
#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr std::uint32_t PieceKiB = ProgressStep / 1024;

// Gives the file a time of change a day old, so that a change made within
// the same tick of the clock still shows in the times.
void BackDate(const std::string& path) {
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  const timespec dayBefore[2] = {{info.st_mtime - 86400, 0}, {info.st_mtime - 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), dayBefore, 0), 0);
}

// A hook that makes the change once, at the progress step given.
ProgressHook ChangeAt(std::uint64_t step, std::function<void()> change) {
  return [step, change](std::uint64_t done, std::uint64_t) {
    if (done == step * ProgressStep) {
      change();
    }
  };
}

void Overwrite(const std::string& path, std::uint64_t at) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, "changed", 7, static_cast<off_t>(at)), 7);
  ::close(fd);
}

void CutShort(const std::string& path) {
  ASSERT_EQ(::truncate(path.c_str(), 100), 0);
}

TEST(ChangedWhileRead, ASplitFailsAndNamesNoPieceReadAfterTheChange) {
  const std::string source = PatternBytes(2 * ProgressStep + 1000);
  const struct {
    const char* name;
    std::uint64_t step;
    std::uint64_t at;  // where the source is overwritten
    std::set<std::string> changed;
  } rows[] = {
      // The first piece is read up to its end when the change comes.
      {"a part not read yet, during the first piece", 1, 2 * ProgressStep + 10, {"s.bin"}},
      // The first piece was whole before the change, and keeps its name.
      {"a part read already, during the second piece", 2, 10, {"s.bin", "s.001"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / "s.bin", source);
    BackDate(dir / "s.bin");
    WriteFileBytes(dir / "notes.txt", "an unrelated file");
    const Snapshot before = SnapshotOf(dir.Path());

    EXPECT_EQ(RunSplit(dir / "s.bin", PieceKiB,
                       ChangeAt(row.step, [&] { Overwrite(dir / "s.bin", row.at); })),
              ChangedWhileRead("s.bin"));

    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), row.changed);
    if (row.changed.contains("s.001")) {
      EXPECT_TRUE(ReadFileBytes(dir / "s.001") == source.substr(0, ProgressStep));
    }
  }
}

TEST(ChangedWhileRead, AJoinFailsAndLeavesNoTarget) {
  const std::string source = PatternBytes(2 * ProgressStep + 1000);
  // As long as the piece it takes the place of, so only what file it is
  // tells it apart.
  const TempDir elsewhere;
  WriteFileBytes(elsewhere / "other", PatternBytes(ProgressStep, 2));
  const struct {
    const char* name;
    std::function<void(const TempDir& dir)> change;
    const char* changedPiece;
    bool overZZZ;
  } rows[] = {
      {"the piece being read, overwritten",
       [](const TempDir& dir) { Overwrite(dir / "s.001", 10); }, "s.001", false},
      {"the piece being read, cut short", [](const TempDir& dir) { CutShort(dir / "s.001"); },
       "s.001", false},
      {"a piece not read yet, cut short", [](const TempDir& dir) { CutShort(dir / "s.002"); },
       "s.002", false},
      {"a piece not read yet, replaced by a link to another file",
       [&](const TempDir& dir) {
         const std::string link = dir / "link";
         ASSERT_EQ(::symlink((elsewhere / "other").c_str(), link.c_str()), 0);
         ASSERT_EQ(::rename(link.c_str(), (dir / "s.002").c_str()), 0);
       },
       "s.002", false},
      {"a piece not read yet, cut short, over s.ZZZ",
       [](const TempDir& dir) { CutShort(dir / "s.002"); }, "s.002", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / "s.001", source.substr(0, ProgressStep));
    WriteFileBytes(dir / "s.002", source.substr(ProgressStep, ProgressStep));
    WriteFileBytes(dir / "s.003", source.substr(2 * ProgressStep));
    BackDate(dir / "s.001");
    if (row.overZZZ) {
      for (const char* taken : {"s.xxx", "s.YYY", "s.ZZZ"}) {
        WriteFileBytes(dir / taken, "an older join");
      }
    }
    const Snapshot before = SnapshotOf(dir.Path());

    EXPECT_EQ(RunJoin(dir / "s.001", ChangeAt(1, [&] { row.change(dir); })),
              ChangedWhileRead(row.changedPiece));

    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())),
              std::set<std::string>{row.changedPiece})
        << "no target under any name";
  }
}

}  // namespace
