// The file systems of the sticks people carry, through the FUSE drivers
// that serve them where the kernel has none: exFAT (no second names, no
// nameless files), FAT32 (no modes at all: the driver answers a mode
// change with ENOSYS; no file of 4 GiB; names without case) and NTFS; and a
// network share (sshfs). A split, a join, a second of each, a manifest and
// its check work there as on ext4; a stop, a full stick, a file too large
// for it and a name it refuses end as on ext4, told with the file's name,
// and leave no file of the run's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "join/join_engine.h"
#include "series/verify.h"
#include "split/split_engine.h"
#include "tests/fault_support.h"
#include "testsupport/loop_disk.h"
#include "testsupport/sparse_files.h"
#include "testsupport/ssh_share.h"
#include "testsupport/temp_dir.h"
#include "testsupport/watched_stop_signals.h"
#include "vocabulary/progress.h"
#include "vocabulary/stop_signals.h"

namespace {

constexpr std::size_t MiB = 1024 * 1024;

// A stick or share, mounted for as long as it is held.
struct Mounted {
  std::string path;
  std::shared_ptr<void> held;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};
using Mounter = std::function<std::optional<Mounted>(std::size_t bytes, std::string& whyNot)>;

Mounter ThroughFuse(std::string type, std::vector<std::string> mkfsOptions,
                    std::vector<std::string> driver) {
  return [=](std::size_t bytes, std::string& whyNot) -> std::optional<Mounted> {
    auto disk = LoopDisk::MountThroughFuse(type, bytes, mkfsOptions, driver, whyNot);
    if (!disk) {
      return std::nullopt;
    }
    auto held = std::make_shared<LoopDisk>(std::move(*disk));
    return Mounted{held->Path(), held};
  };
}

std::optional<Mounted> OverSsh(std::size_t bytes, std::string& whyNot) {
  auto share = SshShare::Mount(bytes, whyNot);
  if (!share) {
    return std::nullopt;
  }
  auto held = std::make_shared<SshShare>(std::move(*share));
  return Mounted{held->Path(), held};
}

struct Stick {
  const char* name;
  Mounter mount;
  bool fat32 = false;         // holds no file of 4 GiB
  bool refusesNames = false;  // the characters that FAT forbids in names
  bool caseBlind = false;     // a name in other case is the same name
  // The driver answers a full disk with an error of its own (fusefat
  // EPERM, sshfs EIO): a failure, told with the file's name.
  bool fullIsFailure = false;
};

class Sticks : public testing::TestWithParam<Stick> {};

#define MOUNT_STICK_OR_SKIP(stick, bytes)                                   \
  std::string stick##WhyNot;                                                \
  const auto stick = GetParam().mount((bytes), stick##WhyNot);              \
  if (!stick) {                                                             \
    GTEST_SKIP() << "no " << GetParam().name << " here: " << stick##WhyNot; \
  }

// Makes the kernel forget every inode that nothing holds open.
const ProgressHook ForgetTheInodes = [](std::uint64_t, std::uint64_t) {
  std::ofstream("/proc/sys/vm/drop_caches") << "2\n";
};

bool NoFileOfTheRunsOwn(const std::string& dir) {
  const std::vector<std::string> names = NamesIn(dir);
  return std::none_of(names.begin(), names.end(),
                      [](const std::string& name) { return name.starts_with(".partitor-"); });
}

void NoNotice(const std::string& text) {
  ADD_FAILURE() << "notice: " << text;
}

TEST_P(Sticks, SplitJoinAndTheManifestWorkAsOnADiskOfTheSystemsOwn) {
  MOUNT_STICK_OR_SKIP(stick, 256 * MiB);
  const std::string bytes = PatternBytes(20 * MiB + 1000);
  const std::string source = *stick / "data.bin";
  WriteFileBytes(source, bytes);

  ASSERT_EQ(RunSplit(source, 4096), EndedWith("Completed"));
  EXPECT_EQ(ReadFileBytes(*stick / "data.006"), bytes.substr(5 * 4096 * 1024));
  ASSERT_EQ(RunJoin(*stick / "data.001"), EndedWith("Completed"));
  EXPECT_TRUE(ReadFileBytes(*stick / "data.xxx") == bytes);
  // Again: the pieces are replaced, the rebuilt file goes beside the first.
  // The kernel forgets the pieces during the join, and a driver may then
  // number them anew (fusefat does): they are the same files all the same.
  EXPECT_EQ(RunSplit(source, 4096), EndedWith("Completed"));
  EXPECT_EQ(RunJoin(*stick / "data.001", ForgetTheInodes), EndedWith("Completed"));
  EXPECT_TRUE(ReadFileBytes(*stick / "data.YYY") == bytes);

  SplitState withManifest;
  withManifest.SourcePath = source;
  withManifest.SplitFileSize = 4096;
  withManifest.WriteManifest = true;
  EXPECT_EQ(SplitFile(withManifest, {NoNotice, {}}), RunOutcome::Completed);
  const Verification whole = VerifySeries(*stick / "data.001", {});
  EXPECT_EQ(whole.Refusal, "");
  EXPECT_TRUE(whole.Faults.empty()) << whole.Summary;
  WriteFileBytes(*stick / "data.003", "damaged");
  EXPECT_EQ(VerifySeries(*stick / "data.001", {}).Faults,
            std::vector<std::string>{"data.003 is damaged: it does not match data.sha256"});
  EXPECT_EQ(RunJoin(*stick / "data.001").result, "Refused");
  EXPECT_TRUE(NoFileOfTheRunsOwn(stick->path));
}

// A hook that sends the signal at the first step of progress.
ProgressHook SignalAtFirstStep(int signalNumber) {
  return [=](std::uint64_t done, std::uint64_t) {
    if (done == ProgressStep) {
      ::raise(signalNumber);
    }
  };
}

TEST_P(Sticks, AStopSignalMidRunLeavesOnlyWholePiecesAndNoHiddenFile) {
  MOUNT_STICK_OR_SKIP(stick, 128 * MiB);
  const std::string bytes = PatternBytes(2 * ProgressStep + 5);
  WriteFileBytes(*stick / "data.bin", bytes);
  for (const int signalNumber : StopSignalNumbers) {
    SCOPED_TRACE(sigabbrev_np(signalNumber));
    {
      const WatchedStopSignals watched;
      const Seen split = RunSplit(*stick / "data.bin", 1024, SignalAtFirstStep(signalNumber));
      EXPECT_EQ(split.result, "");
      EXPECT_EQ(split.failureText, Interrupted(signalNumber).Text());
    }
    for (const std::string& name : NamesIn(stick->path)) {
      if (name != "data.bin") {
        const std::size_t number = std::stoul(name.substr(name.rfind('.') + 1));
        EXPECT_TRUE(ReadFileBytes(*stick / name) == bytes.substr((number - 1) * MiB, MiB))
            << name << " is whole";
        EXPECT_LE(number * MiB, ProgressStep) << name << " was named after the stop";
      }
    }
    EXPECT_TRUE(NoFileOfTheRunsOwn(stick->path));

    // A whole series, joined and stopped: no rebuilt file, nothing hidden.
    ASSERT_EQ(RunSplit(*stick / "data.bin", 1024), EndedWith("Completed"));
    {
      const WatchedStopSignals watched;
      const Seen join = RunJoin(*stick / "data.001", SignalAtFirstStep(signalNumber));
      EXPECT_EQ(join.failureText, Interrupted(signalNumber).Text());
    }
    EXPECT_FALSE(PathExists(*stick / "data.xxx"));
    EXPECT_TRUE(NoFileOfTheRunsOwn(stick->path));
    for (const std::string& name : NamesIn(stick->path)) {
      if (name != "data.bin") {
        std::remove((*stick / name).c_str());
      }
    }
  }
}

// What a run on a full stick must have told: a full disk, or the driver's
// failure of the file it wrote.
void ExpectFullStickTold(const Stick& stick, const Seen& seen, const std::string& notice,
                         const std::string& file) {
  if (stick.fullIsFailure) {
    EXPECT_NE(seen.failureCode, 0) << seen.failureText;
    EXPECT_TRUE(seen.failedFile.starts_with(file)) << seen.failedFile;
  } else {
    EXPECT_EQ(seen, EndedWith("DiskFull", {notice}));
  }
}

TEST_P(Sticks, AFullStickEndsTheRunToldAndLeavesNothingHalfMade) {
  // A stick too small for the source twice over.
  MOUNT_STICK_OR_SKIP(stick, 48 * MiB);
  const std::string bytes = PatternBytes(28 * MiB + 7);
  WriteFileBytes(*stick / "data.bin", bytes);
  ExpectFullStickTold(GetParam(), RunSplit(*stick / "data.bin", 4096),
                      "not anough drive space for output file", "data.0");
  std::string written;
  for (const std::string& name : NamesIn(stick->path)) {
    if (name.starts_with("data.0")) {
      const std::string piece = ReadFileBytes(*stick / name);
      EXPECT_EQ(piece.size(), 4 * MiB) << name << ": the piece cut short has no name";
      written += piece;
    }
  }
  EXPECT_GE(written.size(), 4 * MiB) << "the stick takes one piece whole";
  EXPECT_TRUE(written == bytes.substr(0, written.size())) << "the pieces hold the source";
  EXPECT_TRUE(NoFileOfTheRunsOwn(stick->path));

  for (const std::string& name : NamesIn(stick->path)) {
    std::remove((*stick / name).c_str());
  }
  const std::string series = PatternBytes(29 * MiB, 2);
  WriteFileBytes(*stick / "data.001", series.substr(0, 12 * MiB));
  WriteFileBytes(*stick / "data.002", series.substr(12 * MiB, 12 * MiB));
  WriteFileBytes(*stick / "data.003", series.substr(24 * MiB));
  ExpectFullStickTold(GetParam(), RunJoin(*stick / "data.001"),
                      "Destination drive full or not ready\r" + *stick / "data.xxx", "data.xxx");
  // As on any disk, a join told of a full disk keeps what fitted under its
  // name; one that failed names nothing.
  if (GetParam().fullIsFailure) {
    EXPECT_FALSE(PathExists(*stick / "data.xxx"));
  } else {
    const std::string target = ReadFileBytes(*stick / "data.xxx");
    EXPECT_LT(target.size(), series.size());
    EXPECT_TRUE(target == series.substr(0, target.size()));
  }
  EXPECT_TRUE(NoFileOfTheRunsOwn(stick->path));
}

// A join of pieces that lie elsewhere into a named target on the stick.
Seen JoinInto(const std::string& firstPiece, const std::string& target,
              const ProgressHook& progress = {}) {
  Seen seen;
  try {
    JoinState state;
    ChooseFirstPiece(state, firstPiece);
    state.TargetPath = target;
    state.TargetNamed = true;
    const RunOutcome outcome =
        JoinFiles(state, {[&](const std::string& text) { seen.notices.push_back(text); },
                          [](const std::string&) {}, progress});
    seen.result = outcome == RunOutcome::Completed ? "Completed"
                  : outcome == RunOutcome::Refused ? "Refused"
                                                   : "other";
  } catch (const IoFailure& failure) {
    seen.failureCode = failure.Code();
    seen.failureText = failure.Text();
    seen.failedFile = failure.Path();
  }
  return seen;
}

TEST_P(Sticks, AJoinOf4GiBOrMoreIsRefusedBeforeItWritesWhereTheStickHoldsNoSuchFile) {
  if (!GetParam().fat32) {
    GTEST_SKIP() << GetParam().name << " holds files of 4 GiB";
  }
  MOUNT_STICK_OR_SKIP(stick, 64 * MiB);
  // Pieces of 3 GiB and 1 GiB that are mostly holes, on the system's own
  // disk.
  const TempDir pieces;
  constexpr std::int64_t GiB = std::int64_t{1} << 30;
  WriteSparse(pieces / "big.001", 3 * GiB, {{3 * GiB - 10, "the end"}});
  WriteSparse(pieces / "big.002", GiB, {{GiB - 10, "the end"}});
  EXPECT_EQ(JoinInto(pieces / "big.001", *stick / "big.bin"),
            EndedWith("Refused", {"big.bin would be 4294967296 bytes; its file system takes no "
                                  "file of 4294967296 bytes (4 GiB) or more"}));
  EXPECT_EQ(NamesIn(stick->path), std::vector<std::string>{}) << "nothing written";
  // A smaller one is joined there.
  WriteSparse(pieces / "small.001", 1000, {{990, "the end"}});
  EXPECT_EQ(JoinInto(pieces / "small.001", *stick / "small.bin"), EndedWith("Completed"));
  // The same 4 GiB on the system's own disk, which holds it, are joined.
  EXPECT_EQ(JoinInto(pieces / "big.001", pieces / "big.bin"), EndedWith("Completed"));
  EXPECT_EQ(FileLength(pieces / "big.bin"), 4 * GiB);
}

TEST_P(Sticks, ANameTheStickRefusesIsAnInvalidFilenameAndNothingIsWritten) {
  MOUNT_STICK_OR_SKIP(stick, 64 * MiB);
  const TempDir pieces;
  WriteFileBytes(pieces / "data.001", PatternBytes(ProgressStep + 5000));
  const struct {
    std::string name;
    bool refusedEverywhere;  // else where the stick refuses FAT's characters
  } rows[] = {
      {"a:b", false},
      {"what?", false},
      {"a*b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a<b>", false},
      // So long that the hidden name the run writes under carries only its end.
      {std::string(250, 'n') + "?", false},
      // Too long for any of them.
      {std::string(256, 'n'), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.refusedEverywhere || GetParam().refusesNames) {
      // Told before the copy's first step.
      const Seen seen = JoinInto(pieces / "data.001", *stick / row.name,
                                 [](std::uint64_t, std::uint64_t) { ADD_FAILURE() << "copied"; });
      EXPECT_EQ(seen.failureText, "Invalid filename");
      EXPECT_EQ(seen.failedFile, *stick / row.name);
    } else {
      // ntfs-3g and sshfs take such names, as ext4 does.
      EXPECT_EQ(JoinInto(pieces / "data.001", *stick / row.name), EndedWith("Completed"));
      std::remove((*stick / row.name).c_str());
    }
    EXPECT_EQ(NamesIn(stick->path), std::vector<std::string>{});
  }
}

TEST_P(Sticks, AJoinBesideATargetNameInOtherCaseGoesOnToTheNextName) {
  if (!GetParam().caseBlind) {
    GTEST_SKIP() << GetParam().name << " tells names apart by case";
  }
  MOUNT_STICK_OR_SKIP(stick, 64 * MiB);
  const std::string bytes = PatternBytes(3 * 1024 + 9);
  WriteFileBytes(*stick / "s.001", bytes);
  WriteFileBytes(*stick / "s.XXX", "kept");
  EXPECT_EQ(RunJoin(*stick / "s.001"), EndedWith("Completed"));
  EXPECT_EQ(ReadFileBytes(*stick / "s.XXX"), "kept");
  EXPECT_TRUE(ReadFileBytes(*stick / "s.YYY") == bytes);
  std::remove((*stick / "s.YYY").c_str());
  WriteFileBytes(*stick / "s.yyy", "kept too");
  EXPECT_EQ(RunJoin(*stick / "s.001"), EndedWith("Completed"));
  EXPECT_EQ(ReadFileBytes(*stick / "s.XXX"), "kept");
  EXPECT_EQ(ReadFileBytes(*stick / "s.yyy"), "kept too");
  EXPECT_TRUE(ReadFileBytes(*stick / "s.ZZZ") == bytes);
}

// The names beyond a new series are found as the file system finds them,
// by the split and by a join.
TEST_P(Sticks, AFileBeyondTheNewSeriesInOtherCaseIsLeftAndTold) {
  if (!GetParam().caseBlind) {
    GTEST_SKIP() << GetParam().name << " tells names apart by case";
  }
  MOUNT_STICK_OR_SKIP(stick, 64 * MiB);
  WriteFileBytes(*stick / "data.bin", PatternBytes(4100));
  WriteFileBytes(*stick / "DATA.005", "kept");
  EXPECT_EQ(RunSplit(*stick / "data.bin", 2),
            EndedWith("Incomplete", {"data.005, beyond the new series, is left as it was"}));
  EXPECT_EQ(ReadFileBytes(*stick / "DATA.005"), "kept");
  EXPECT_EQ(RunJoin(*stick / "data.001"),
            EndedWith("Incomplete", {"data.004 is missing; data.005 was not joined; data.xxx "
                                     "holds data.001 to data.003"}));
}

// FAT keeps the time of a change to 2 s and no change time at all: a file
// that grows within those 2 s is seen by its length.
TEST_P(Sticks, AFileThatGrowsDuringARunIsToldAsChanged) {
  MOUNT_STICK_OR_SKIP(stick, 64 * MiB);
  const std::string source = *stick / "data.bin";
  WriteFileBytes(source, PatternBytes(2 * ProgressStep + 5));
  const ProgressHook grow = [&](std::uint64_t done, std::uint64_t) {
    if (done == ProgressStep) {
      std::ofstream(source, std::ios::app) << "more";
    }
  };
  EXPECT_EQ(RunSplit(source, 4096, grow), ChangedWhileRead("data.bin"));
  EXPECT_TRUE(NoFileOfTheRunsOwn(stick->path));
}

INSTANTIATE_TEST_SUITE_P(
    FuseDrivers, Sticks,
    testing::Values(Stick{"exFAT", ThroughFuse("exfat", {}, {"mount.exfat-fuse"}), false, true,
                          true},
                    Stick{"FAT32", ThroughFuse("vfat", {"-F", "32"}, {"fusefat", "-o", "rw+"}),
                          true, true, true, true},
                    Stick{"NTFS", ThroughFuse("ntfs", {"-F", "-Q"}, {"ntfs-3g"})},
                    Stick{"sshfs", OverSsh, false, false, false, true}),
    [](const testing::TestParamInfo<Stick>& info) { return std::string(info.param.name); });

}  // namespace
