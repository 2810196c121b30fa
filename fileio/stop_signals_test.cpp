#include "vocabulary/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "fileio/counted_copy.h"
#include "testsupport/opened_record.h"
#include "testsupport/temp_dir.h"
#include "testsupport/watched_stop_signals.h"

namespace {

class StopSignalsTest : public testing::Test {
 protected:
  WatchedStopSignals watched;
};

TEST_F(StopSignalsTest, TheFirstSignalStopsEveryCheckAfterIt) {
  for (const int signalNumber : StopSignalNumbers) {
    SCOPED_TRACE(signalNumber);
    WatchStopSignals();
    EXPECT_EQ(StopSignal(), 0);
    EXPECT_NO_THROW(StopIfAsked());
    ASSERT_EQ(std::raise(signalNumber), 0);
    // A later one does not replace the reason.
    ASSERT_EQ(std::raise(signalNumber == SIGINT ? SIGTERM : SIGINT), 0);
    for (int check = 0; check < 2; ++check) {
      try {
        StopIfAsked();
        ADD_FAILURE() << "no stop at check " << check;
      } catch (const Interrupted& stop) {
        EXPECT_EQ(stop.Signal(), signalNumber);
        EXPECT_EQ(stop.ExitStatus(), 128 + signalNumber);
        EXPECT_EQ(stop.Text(), "interrupted by SIG" + std::string(sigabbrev_np(signalNumber)));
      }
    }
    EXPECT_EQ(StopSignal(), signalNumber);
  }
}

// nohup and the background jobs of a shell without job control start a
// program with these ignored; it must not take them up again.
TEST_F(StopSignalsTest, ASignalIgnoredAtTheStartStaysIgnored) {
  std::signal(SIGHUP, SIG_IGN);
  WatchStopSignals();
  ASSERT_EQ(std::raise(SIGHUP), 0);
  EXPECT_NO_THROW(StopIfAsked());
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_THROW(StopIfAsked(), Interrupted) << "the others are still watched";
}

TEST_F(StopSignalsTest, EachSignalWakesTheDescriptorAndLeavesErrnoAlone) {
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sockets), 0);
  WakeOnStopSignal(sockets[1]);
  char bytes[8];
  for (const int signalNumber : StopSignalNumbers) {
    errno = EXDEV;
    EXPECT_EQ(std::raise(signalNumber), 0);
    EXPECT_EQ(errno, EXDEV);
  }
  EXPECT_EQ(::read(sockets[0], bytes, sizeof bytes), 3);
  WakeOnStopSignal(-1);
  EXPECT_EQ(std::raise(SIGINT), 0);
  EXPECT_EQ(::read(sockets[0], bytes, sizeof bytes), -1);
  EXPECT_EQ(errno, EAGAIN);
  ::close(sockets[0]);
  ::close(sockets[1]);
}

// Without a hook, a copy of a whole piece is still cut where the steps end,
// so that a signal stops it there.
TEST_F(StopSignalsTest, ATallyWithoutAHookStopsWhereAStepEnds) {
  const ProgressHook none;
  ProgressTally tally(none, 0);
  EXPECT_EQ(tally.NextStep(3 * ProgressStep), ProgressStep);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_NO_THROW(tally.Add(ProgressStep - 1));
  EXPECT_THROW(tally.Add(1), Interrupted);
  EXPECT_EQ(tally.NextStep(3 * ProgressStep), ProgressStep);
}

TEST_F(StopSignalsTest, ACountedCopyStopsBeforeItsFirstByteAndAtTheEndOfAStep) {
  const TempDir dir;
  WriteFileBytes(dir / "source", PatternBytes(2 * ProgressStep + 5));
  const struct {
    const char* name;
    bool signalledBefore;
    std::int64_t copied;
    std::vector<std::uint64_t> heard;
  } rows[] = {
      {"a signal before the copy", true, 0, {}},
      {"a signal at the first step", false, ProgressStep, {ProgressStep}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WatchStopSignals();
    FileRecord source = OpenedForReading(dir / "source");
    FileRecord target;
    AssignPath(target, dir / "target");
    CreateOrTruncate(target);
    std::vector<std::uint64_t> heard;
    const ProgressHook hook = [&](std::uint64_t done, std::uint64_t) {
      heard.push_back(done);
      std::raise(SIGINT);
    };
    ProgressTally tally(hook, 2 * ProgressStep + 5);
    if (row.signalledBefore) {
      ASSERT_EQ(std::raise(SIGINT), 0);
    }
    EXPECT_THROW(CopyCounted(source, target, 2 * ProgressStep + 5, tally), Interrupted);
    EXPECT_EQ(heard, row.heard);
    EXPECT_EQ(FileSizeOf(target), row.copied);
  }
}

}  // namespace
