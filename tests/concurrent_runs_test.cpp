// Two runs on one series at once: while a split or a join holds its files,
// a second split or join of them is refused with a notice and touches
// nothing; the first then completes as if alone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vocabulary/progress.h"
#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"

namespace {

// A point in a child's run where it waits until the test lets it go on.
// The child's watchdog ends a wait that the test never ends.
class Pause {
 public:
  Pause() {
    if (::pipe(arrived_) != 0 || ::pipe(goOn_) != 0) {
      ADD_FAILURE() << "pipe failed";
    }
  }
  ~Pause() {
    for (const int fd : {arrived_[0], arrived_[1], goOn_[0], goOn_[1]}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;

  // The child's progress hook: at its first step it tells the test, then
  // waits for it.
  ProgressHook Hook() {
    return [this, first = true](std::uint64_t, std::uint64_t) mutable {
      char byte = 0;
      if (std::exchange(first, false) && ::write(arrived_[1], &byte, 1) == 1) {
        (void)::read(goOn_[0], &byte, 1);
      }
    };
  }

  // In the test, once the child runs: true when the child is at the pause,
  // false when it ended without reaching it.
  bool ChildArrived() {
    ::close(std::exchange(arrived_[1], -1));  // so that a child's end is seen
    char byte = 0;
    return ::read(arrived_[0], &byte, 1) == 1;
  }

  void LetGo() {
    const char byte = 0;
    (void)::write(goOn_[1], &byte, 1);
  }

 private:
  int arrived_[2] = {-1, -1};
  int goOn_[2] = {-1, -1};
};

std::string Held(const std::string& name) {
  return name + " is being split or joined by another run";
}

TEST(TwoRuns, TheSecondIsRefusedAndChangesNothingTheFirstCompletes) {
  struct Second {
    const char* name;
    std::function<Seen(const TempDir& dir)> run;
    std::string held;
  };
  const auto splitOf = [](const char* source) {
    return [source](const TempDir& dir) { return RunSplit(dir / source, 8192); };
  };
  const auto joinOfTheFirstPiece = [](const TempDir& dir) { return RunJoin(dir / "s.001"); };
  const auto splitOfTheSource = [](const TempDir& dir, const ProgressHook& hook) {
    return RunSplit(dir / "s.bin", 8192, hook);
  };
  const struct {
    const char* name;
    bool earlierSplit;
    std::function<Seen(const TempDir& dir, const ProgressHook& hook)> first;
    std::vector<Second> seconds;
  } rows[] = {
      {"a split over the pieces of an earlier one",
       true,
       splitOfTheSource,
       {{"a split of the same source", splitOf("s.bin"), Held("s.bin")},
        {"a split of another source into the same pieces", splitOf("s.zip"), Held("s.001")},
        {"a join of its old first piece", joinOfTheFirstPiece, Held("s.001")}}},
      // No piece has a name yet: the series itself is held.
      {"a split into a new series",
       false,
       splitOfTheSource,
       {{"a split of another source into the same pieces", splitOf("s.zip"), Held("s.001")}}},
      {"a join",
       true,
       [](const TempDir& dir, const ProgressHook& hook) { return RunJoin(dir / "s.001", hook); },
       {{"a split into its pieces", splitOf("s.bin"), Held("s.001")},
        {"a join of the same pieces", joinOfTheFirstPiece, Held("s.001")}}},
  };
  const std::string source = PatternBytes(2 * ProgressStep + 1000);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / "s.bin", source);
    WriteFileBytes(dir / "s.zip", PatternBytes(1000, 2));
    if (row.earlierSplit) {
      ASSERT_EQ(RunSplit(dir / "s.bin", 8192), EndedWith("Completed"));
    }
    Pause pause;
    RunningChild first([&] { return row.first(dir, pause.Hook()); });
    ASSERT_TRUE(pause.ChildArrived()) << "the first run reached its first progress step";

    const Snapshot before = SnapshotOf(dir.Path());
    for (const Second& second : row.seconds) {
      SCOPED_TRACE(second.name);
      EXPECT_EQ(second.run(dir), EndedWith("Refused", {second.held}));
      EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{});
    }
    pause.LetGo();

    EXPECT_EQ(first.Wait(), EndedWith("Completed"));
    // The first join's target, or one of the first split's pieces.
    EXPECT_EQ(RunJoin(dir / "s.001").result, "Completed");
    EXPECT_TRUE(ReadFileBytes(dir / "s.xxx") == source) << "s.xxx is no copy of the source";
  }
}

}  // namespace
