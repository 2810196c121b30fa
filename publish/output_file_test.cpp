#include "publish/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testsupport/opened_record.h"
#include "testsupport/temp_dir.h"
#include "vocabulary/failure.h"

namespace {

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
    guard = OpenedForReading(dir / "guarded");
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

}  // namespace
