// Names that lead to no regular file: a directory, a pipe and a character
// device are refused at once, a block device is read like a file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "vocabulary/failure.h"
#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"

namespace {

struct Row {
  const char* name;
  std::function<Seen()> run;
  // What the run ends in, where the table does not say.
  std::optional<Seen> seen = std::nullopt;
};

TEST(SpecialFiles, ADirectoryIsRefusedWithAccessDenied) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "folder.001").c_str(), 0755), 0);
  WriteFileBytes(dir / "file.bin", "abc");
  const Row rows[] = {
      {"split", [&] { return RunSplit(dir / "folder", 1); }},
      {"join", [&] { return RunJoin(dir / "folder.001"); }},
      {"compare", [&] { return RunCompare(dir / "file.bin", dir / "folder"); }},
      {"checksum", [&] { return RunChecksum(dir / "folder"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Snapshot before = SnapshotOf(dir.Path());
    EXPECT_EQ(row.run(), FailedWith(ErrorCode::AccessDenied));
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
  }
}

// Opening a pipe for reading waits for a writer; every run here would hang
// without the refusal, and the watchdog makes that a failure.
TEST(SpecialFiles, APipeIsRefusedAtOnceNeverWaitedOn) {
  TempDir dir;
  for (const char* name : {"pipe", "pipe.001"}) {
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0);
  }
  WriteFileBytes(dir / "data.bin", PatternBytes(3000));
  const Row rows[] = {
      {"split of a pipe", [&] { return RunSplit(dir / "pipe", 1); }},
      // The join looks at its names first and opens none that is no file.
      {"join of a pipe as first piece", [&] { return RunJoin(dir / "pipe.001"); },
       EndedWith("Refused", {"pipe.001 is not a regular file"})},
      {"compare with a pipe", [&] { return RunCompare(dir / "data.bin", dir / "pipe"); }},
      {"checksum of a pipe", [&] { return RunChecksum(dir / "pipe"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Snapshot before = SnapshotOf(dir.Path());
    EXPECT_EQ(SeenInChild(row.run, false), row.seen.value_or(FailedWith(ESPIPE)));
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
  }
}

TEST(SpecialFiles, ACharacterDeviceIsRefusedAtOnceNeverReadForever) {
  TempDir dir;
  // A node of /dev/zero here, so that a split that went wrong would write its
  // pieces here and not in /dev.
  std::string whyNot;
  for (const char* name : {"zeros", "zeros.001"}) {
    if (!MakeNodeLike("/dev/zero", S_IFCHR, dir / name, whyNot)) {
      GTEST_SKIP() << "no device node in " << dir.Path() << ": " << whyNot;
    }
  }
  WriteFileBytes(dir / "empty.bin", "");
  const Row rows[] = {
      {"split of a character device", [&] { return RunSplit(dir / "zeros", 1); }},
      {"join of a character device as first piece", [&] { return RunJoin(dir / "zeros.001"); },
       EndedWith("Refused", {"zeros.001 is not a regular file"})},
      {"compare with a character device",
       [&] { return RunCompare(dir / "empty.bin", dir / "zeros"); }},
      {"checksum of a character device", [&] { return RunChecksum(dir / "zeros"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Snapshot before = SnapshotOf(dir.Path());
    EXPECT_EQ(SeenInChild(row.run, false), row.seen.value_or(FailedWith(ESPIPE)));
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
  }
}

TEST(SpecialFiles, ABlockDeviceIsReadLikeAFile) {
  TempDir dir;
  // A device's size is a whole number of 512-byte sectors.
  const std::string bytes = PatternBytes(20 * 1024 + 512);
  WriteFileBytes(dir / "backing.img", bytes);
  std::string whyNot;
  const auto loop = LoopDevice::Over(dir / "backing.img", whyNot);
  if (!loop) {
    GTEST_SKIP() << "no loop device to read: " << whyNot;
  }
  // A node of the device beside the pieces, so that they are written here
  // and not in /dev.
  if (!MakeNodeLike(loop->Path(), S_IFBLK, dir / "disk.dev", whyNot) ||
      !MakeNodeLike(loop->Path(), S_IFBLK, dir / "whole.001", whyNot)) {
    GTEST_SKIP() << "no device node in " << dir.Path() << ": " << whyNot;
  }
  const Snapshot before = SnapshotOf(dir.Path());

  EXPECT_EQ(RunChecksum(loop->Path()), RunChecksum(dir / "backing.img"));
  EXPECT_EQ(RunCompare(loop->Path(), dir / "backing.img"), EndedWith("files are equal"));
  EXPECT_EQ(RunSplit(dir / "disk.dev", 8), EndedWith("Completed"));
  EXPECT_EQ(ReadFileBytes(dir / "disk.001"), bytes.substr(0, 8192));
  EXPECT_EQ(ReadFileBytes(dir / "disk.002"), bytes.substr(8192, 8192));
  EXPECT_EQ(ReadFileBytes(dir / "disk.003"), bytes.substr(16384));
  EXPECT_EQ(RunJoin(dir / "disk.001"), EndedWith("Completed"));
  EXPECT_EQ(RunCompare(dir / "disk.dev", dir / "disk.xxx"), EndedWith("files are equal"));
  // A disk has no length of a piece to find the series by.
  EXPECT_EQ(RunJoin(dir / "whole.001"), EndedWith("Refused", {"whole.001 is not a regular file"}));

  EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())),
            (std::set<std::string>{"disk.001", "disk.002", "disk.003", "disk.xxx"}));
}

}  // namespace
