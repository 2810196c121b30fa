#include "fileio/output_access.h"
#include "fileio/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fileio/failure.h"
#include "testsupport/temp_dir.h"

namespace {

// Sets the umask for the scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

FileRecord OpenedReadOnly(const std::string& path) {
  FileRecord record;
  AssignPath(record, path);
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(record);
  return record;
}

// A directory of every kind of name an output may meet, and a record open
// on the file that must not be written.
class NamesAroundAGuard : public ::testing::Test {
 protected:
  NamesAroundAGuard() {
    WriteFileBytes(dir / "guarded", "guarded bytes");
    WriteFileBytes(dir / "plain", "plain bytes");
    WriteFileBytes(dir / "shared", "shared bytes");
    ::link((dir / "guarded").c_str(), (dir / "guarded-hard").c_str());
    ::link((dir / "shared").c_str(), (dir / "shared-hard").c_str());
    ::symlink((dir / "guarded").c_str(), (dir / "guarded-soft").c_str());
    ::symlink((dir / "plain").c_str(), (dir / "soft").c_str());
    ::symlink((dir / "absent").c_str(), (dir / "dangling").c_str());
    ::mkdir((dir / "folder").c_str(), 0755);
    ::mkfifo((dir / "pipe").c_str(), 0644);
    guard = OpenedReadOnly(dir / "guarded");
  }

  TempDir dir;
  FileRecord guard;
};

TEST_F(NamesAroundAGuard, ObstacleAtTellsWhatANameHoldsWithoutOpeningIt) {
  const struct {
    const char* name;
    OutputObstacle obstacle;
  } rows[] = {
      {"absent", OutputObstacle::None},
      {"plain", OutputObstacle::None},
      {"folder", OutputObstacle::None},
      {"guarded", OutputObstacle::GuardedFile},
      {"guarded-hard", OutputObstacle::GuardedFile},
      {"guarded-soft", OutputObstacle::GuardedFile},
      {"shared", OutputObstacle::SecondName},
      {"soft", OutputObstacle::SymbolicLink},
      {"dangling", OutputObstacle::SymbolicLink},
      {"pipe", OutputObstacle::NotRegularFile},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ObstacleAt(dir / row.name, &guard), row.obstacle);
  }
}

// The bits a run takes once from its source, less the umask, are what the
// output gets, whether it is created or emptied.
TEST(CreateOutput, EmptiesAPlainFileAndGivesItTheSourcesBitsLessTheUmask) {
  const struct {
    const char* name;
    bool exists;
    unsigned existingMode, sourceMode;
    mode_t umask;
    unsigned expected;
  } rows[] = {
      {"new, private", false, 0, 0600, 022, 0600},
      {"new, umask takes more", false, 0, 0664, 027, 0640},
      {"new, never executable", false, 0, 0755, 022, 0644},
      {"existing, opened up before", true, 0644, 0600, 022, 0600},
      {"existing, umask applies", true, 0600, 0666, 077, 0600},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string path = dir / "out";
    if (row.exists) {
      WriteFileBytes(path, "old bytes");
      ASSERT_EQ(::chmod(path.c_str(), row.existingMode), 0);
    }
    WriteFileBytes(dir / "source", "source bytes");
    ASSERT_EQ(::chmod((dir / "source").c_str(), row.sourceMode), 0);
    const Umask mask(row.umask);
    FileRecord source, record;
    AssignPath(source, dir / "source");
    OpenExisting(source);
    const unsigned permissions = OutputAccess::Of(source).CreationBits();
    EXPECT_EQ(permissions, row.expected);
    EXPECT_EQ(::umask(row.umask), row.umask) << "the umask was left as it was";
    AssignPath(record, path);
    ASSERT_EQ(CreateOutput(record, permissions), OutputObstacle::None);
    EXPECT_TRUE(record.IsOpen());
    EXPECT_EQ(FileSizeOf(record), 0);
    EXPECT_EQ(PermissionBits(path), row.expected);
  }
}

TEST_F(NamesAroundAGuard, CreateOutputRefusesWhatItMayNotEmptyAndChangesNothing) {
  const struct {
    const char* name;
    OutputObstacle obstacle;
  } rows[] = {
      {"guarded", OutputObstacle::GuardedFile},
      {"shared-hard", OutputObstacle::SecondName},
      {"soft", OutputObstacle::SymbolicLink},
      {"pipe", OutputObstacle::NotRegularFile},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FileRecord record;
    AssignPath(record, dir / row.name);
    EXPECT_EQ(CreateOutput(record, 0644, &guard), row.obstacle);
    EXPECT_FALSE(record.IsOpen());
  }
  EXPECT_EQ(ReadFileBytes(dir / "guarded"), "guarded bytes");
  EXPECT_EQ(ReadFileBytes(dir / "plain"), "plain bytes");
  EXPECT_EQ(ReadFileBytes(dir / "shared"), "shared bytes");
}

TEST(CreateNewOutput, CreatesOnlyWhatIsNotThere) {
  TempDir dir;
  WriteFileBytes(dir / "taken", "kept");
  ::symlink((dir / "absent").c_str(), (dir / "dangling").c_str());
  FileRecord record;
  AssignPath(record, dir / "new");
  EXPECT_EQ(CreateNewOutput(record, 0600), OutputObstacle::None);
  EXPECT_TRUE(record.IsOpen());
  AssignPath(record, dir / "dangling");
  EXPECT_EQ(CreateNewOutput(record, 0600), OutputObstacle::SymbolicLink);
  EXPECT_FALSE(PathExists(dir / "absent"));
  AssignPath(record, dir / "taken");
  EXPECT_THROW((void)CreateNewOutput(record, 0600), IoFailure);
  EXPECT_EQ(ReadFileBytes(dir / "taken"), "kept");
}

TEST(ReplaceWith, TheNameHoldsTheOldFileUntilTheNewOneIsComplete) {
  TempDir dir;
  WriteFileBytes(dir / "target", "old");
  FileRecord record;
  ASSERT_EQ(CreateOutputBeside(record, dir / "target", 0640), OutputObstacle::None);
  const std::string beside = record.Path();
  EXPECT_EQ(beside.rfind(dir.Path() + "/.target.", 0), 0u) << beside;
  ASSERT_EQ(WriteBlock(record, "new", 3), 3u);
  EXPECT_EQ(ReadFileBytes(dir / "target"), "old");
  ReplaceWith(record, dir / "target");
  EXPECT_EQ(ReadFileBytes(dir / "target"), "new");
  EXPECT_FALSE(PathExists(beside));
}

TEST(IsSameFile, TwoOpenRecordsOfOneFile) {
  TempDir dir;
  WriteFileBytes(dir / "file", "x");
  WriteFileBytes(dir / "other", "x");
  ::symlink((dir / "file").c_str(), (dir / "link").c_str());
  const FileRecord file = OpenedReadOnly(dir / "file");
  EXPECT_TRUE(IsSameFile(file, OpenedReadOnly(dir / "link")));
  EXPECT_FALSE(IsSameFile(file, OpenedReadOnly(dir / "other")));
  EXPECT_FALSE(IsSameFile(file, FileRecord()));
}

}  // namespace
