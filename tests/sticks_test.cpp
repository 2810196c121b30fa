// The file systems of the sticks people carry, through the FUSE drivers
// that serve them where the kernel has none: exFAT (no second names, no
// nameless files), FAT32 (no modes at all: the driver answers a mode
// change with ENOSYS) and NTFS. A split, a join, a second of each, a
// manifest and its check work there as on ext4, and leave no file of the
// run's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "series/verify.h"
#include "split/split_engine.h"
#include "tests/fault_support.h"
#include "testsupport/loop_disk.h"
#include "testsupport/temp_dir.h"
#include "vocabulary/progress.h"

namespace {

struct Stick {
  const char* name;
  const char* type;  // of mkfs
  std::vector<std::string> mkfsOptions;
  std::vector<std::string> driver;
};

class Sticks : public testing::TestWithParam<Stick> {};

// Makes the kernel forget every inode that nothing holds open.
const ProgressHook ForgetTheInodes = [](std::uint64_t, std::uint64_t) {
  std::ofstream("/proc/sys/vm/drop_caches") << "2\n";
};

bool NoFileOfTheRunsOwn(const std::string& dir) {
  const std::vector<std::string> names = NamesIn(dir);
  return std::none_of(names.begin(), names.end(),
                      [](const std::string& name) { return name.starts_with(".partitor-"); });
}

TEST_P(Sticks, SplitJoinAndTheManifestWorkAsOnADiskOfTheSystemsOwn) {
  std::string whyNot;
  const auto stick = LoopDisk::MountThroughFuse(GetParam().type, 256 * 1024 * 1024,
                                                GetParam().mkfsOptions, GetParam().driver, whyNot);
  if (!stick) {
    GTEST_SKIP() << "no " << GetParam().name << " stick here: " << whyNot;
  }
  const std::string bytes = PatternBytes(20 * 1024 * 1024 + 1000);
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
  EXPECT_EQ(SplitFile(withManifest, {[](const std::string& text) { ADD_FAILURE() << text; }, {}}),
            RunOutcome::Completed);
  const Verification whole = VerifySeries(*stick / "data.001", {});
  EXPECT_EQ(whole.Refusal, "");
  EXPECT_TRUE(whole.Faults.empty()) << whole.Summary;
  WriteFileBytes(*stick / "data.003", "damaged");
  EXPECT_EQ(VerifySeries(*stick / "data.001", {}).Faults,
            std::vector<std::string>{"data.003 is damaged: it does not match data.sha256"});
  EXPECT_EQ(RunJoin(*stick / "data.001").result, "Refused");
  EXPECT_TRUE(NoFileOfTheRunsOwn(stick->Path()));
}

INSTANTIATE_TEST_SUITE_P(
    FuseDrivers, Sticks,
    testing::Values(Stick{"exFAT", "exfat", {}, {"mount.exfat-fuse"}},
                    Stick{"FAT32", "vfat", {"-F", "32"}, {"fusefat", "-o", "rw+"}},
                    Stick{"NTFS", "ntfs", {"-F", "-Q"}, {"ntfs-3g"}}),
    [](const testing::TestParamInfo<Stick>& info) { return std::string(info.param.name); });

}  // namespace
