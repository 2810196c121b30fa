#include "publish/result_files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/opened_record.h"
#include "testsupport/system_call_filter.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"
#include "vocabulary/failure.h"

namespace {

// Writes bytes as the result at path, completed for naming.
void WriteResult(ResultFiles& results, const OutputAccess& access, const std::string& path,
                 const std::string& bytes, Naming naming = Naming::Replacing) {
  FileRecord record;
  AssignPath(record, path);
  ASSERT_EQ(results.Begin(record, access), OutputObstacle::None);
  ASSERT_EQ(WriteBlock(record, bytes.data(), bytes.size()), bytes.size());
  results.Complete(record, naming);
  EXPECT_FALSE(record.IsOpen());
}

class ResultFilesTest : public ::testing::Test {
 protected:
  ResultFilesTest() {
    WriteFileBytes(dir / "source", "source");
    ::chmod((dir / "source").c_str(), 0640);
    source = OpenedForReading(dir / "source");
  }

  TempDir dir;
  FileRecord source;
};

TEST_F(ResultFilesTest, NothingHasItsNameUntilItIsFinishedAndTheNamesComeInOrder) {
  const OutputAccess access = OutputAccess::Of(source);
  // More than two groups, so that the first group is named while the run
  // goes on, once the second is complete and syncing, and the rest only at
  // the end.
  constexpr int Count = 130;
  std::vector<std::string> expected = {"source"};
  {
    ResultFiles results(dir / "r.001");
    FileRecord begun;
    AssignPath(begun, dir / "r.000");
    ASSERT_EQ(results.Begin(begun, access), OutputObstacle::None);
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"source"})
        << "a file being written has no name";
    begun = FileRecord();
    for (int number = 1; number <= Count; ++number) {
      const std::string name = "r." + std::to_string(1000 + number);
      WriteResult(results, access, dir / name, name);
      expected.push_back(name);
      if (number < 128) {
        EXPECT_FALSE(PathExists(dir / name)) << "completed, waiting for its name";
      }
    }
    EXPECT_TRUE(PathExists(dir / "r.1064")) << "a whole group is named before the end";
    EXPECT_FALSE(PathExists(dir / "r.1065"));
    results.Finish();
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(dir.Path()), expected) << "no hidden file is left";
  EXPECT_EQ(ReadFileBytes(dir / "r.1130"), "r.1130");
  EXPECT_EQ(PermissionBits(dir / "r.1001"), 0640u & ~0022u);
}

TEST_F(ResultFilesTest, ReplacingTakesTheNameWithoutWritingTheOldFile) {
  WriteFileBytes(dir / "out", "the old bytes");
  ASSERT_EQ(::link((dir / "out").c_str(), (dir / "other-name").c_str()), 0);
  ::chmod((dir / "out").c_str(), 0444);
  {
    ResultFiles results(dir / "out");
    WriteResult(results, OutputAccess::Of(source), dir / "out", "new");
    results.Finish();
  }
  EXPECT_EQ(ReadFileBytes(dir / "out"), "new");
  EXPECT_EQ(ReadFileBytes(dir / "other-name"), "the old bytes") << "the old file was not emptied";
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"other-name", "out", "source"}));
}

TEST_F(ResultFilesTest, ANewResultRefusesANameTakenMeanwhile) {
  ResultFiles results(dir / "out");
  WriteResult(results, OutputAccess::Of(source), dir / "out", "new", Naming::New);
  WriteFileBytes(dir / "out", "someone else's");
  try {
    results.Finish();
    ADD_FAILURE() << "no failure";
  } catch (const IoFailure& failure) {
    EXPECT_EQ(failure.Code(), EEXIST);
    EXPECT_EQ(failure.Path(), dir / "out");
  }
  EXPECT_EQ(ReadFileBytes(dir / "out"), "someone else's");
}

TEST_F(ResultFilesTest, ARunThatEndsEarlyNamesWhatItCompletedAndDropsTheRest) {
  {
    ResultFiles results(dir / "r.001");
    const OutputAccess access = OutputAccess::Of(source);
    WriteResult(results, access, dir / "r.001", "complete");
    FileRecord begun;
    AssignPath(begun, dir / "r.002");
    ASSERT_EQ(results.Begin(begun, access), OutputObstacle::None);
    ASSERT_EQ(WriteBlock(begun, "half", 4), 4u);
  }  // as when a failure or a stop signal leaves the run
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"r.001", "source"}));
  EXPECT_EQ(ReadFileBytes(dir / "r.001"), "complete");
}

TEST_F(ResultFilesTest, AKilledRunLeavesNoPartOfAFile) {
  const int code = RunInChild([&] {
    ResultFiles results(dir / "r.001");
    FileRecord begun;
    AssignPath(begun, dir / "r.001");
    if (results.Begin(begun, OutputAccess::Of(source)) != OutputObstacle::None) {
      return 1;
    }
    const std::string bytes = PatternBytes(1 << 20);
    WriteBlock(begun, bytes.data(), bytes.size());
    ::raise(SIGKILL);
    return 2;
  });
  EXPECT_EQ(code, -1) << "the child was killed";
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"source"});
}

// Where nameless files cannot be named (no /proc), a hidden name of the
// run's own, ending in the final name, stands in, and goes when the file is
// named or dropped.
TEST_F(ResultFilesTest, WithoutNamelessFilesAHiddenNameStandsInAndGoes) {
  WriteFileBytes(dir / "old", "old");
  const int code = RunInChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      return CannotDropPrivileges;
    }
    ResultFiles results(dir / "new");
    const OutputAccess access = OutputAccess::Of(source);
    FileRecord record;
    AssignPath(record, dir / "new");
    if (results.Begin(record, access) != OutputObstacle::None) {
      return 1;
    }
    const std::vector<std::string> names = NamesIn(dir.Path());
    if (names.size() != 3 || names[0].rfind(".partitor-", 0) != 0 ||
        names[0].size() != std::string(".partitor-XXXXXX-new").size() ||
        !names[0].ends_with("-new")) {
      return 2;
    }
    WriteBlock(record, "new", 3);
    results.Complete(record, Naming::New);
    WriteResult(results, access, dir / "old", "replaced");
    AssignPath(record, dir / "dropped");
    if (results.Begin(record, access) != OutputObstacle::None) {
      return 3;
    }
    results.Finish();
    return 0;
  });
  if (code == CannotDropPrivileges) {
    GTEST_SKIP() << "cannot hide /proc in a mount namespace of its own here";
  }
  ASSERT_EQ(code, 0);
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"new", "old", "source"}));
  EXPECT_EQ(ReadFileBytes(dir / "new"), "new");
  EXPECT_EQ(ReadFileBytes(dir / "old"), "replaced");
}

// A sandbox that refuses the sync of a whole file system: each file is
// synced by itself, and its write-back failure still names it.
TEST_F(ResultFilesTest, WithoutASyncOfTheFileSystemEachFileIsSyncedAndNamedInItsFailure) {
  const int code = RunInChild([&] {
    if (!AnswerSystemCall(SYS_syncfs, EPERM) || !AnswerSystemCall(SYS_fdatasync, EIO)) {
      return CannotDropPrivileges;
    }
    ResultFiles results(dir / "r.001");
    WriteResult(results, OutputAccess::Of(source), dir / "r.001", "bytes");
    try {
      results.Finish();
      return 1;
    } catch (const IoFailure& failure) {
      return failure.Path() == dir / "r.001" && failure.SystemError() == EIO ? 0 : 2;
    }
  });
  if (code == CannotDropPrivileges) {
    GTEST_SKIP() << "the kernel takes no system-call filter here";
  }
  EXPECT_EQ(code, 0) << "1: no failure, 2: the wrong file or error";
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"source"})
      << "a file that may not be on the disk gets no name";
}

}  // namespace
