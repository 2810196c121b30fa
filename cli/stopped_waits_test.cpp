// A stop signal while partitor-cli waits in a call that may never return:
// the open of a FIFO nobody writes, the read of an idle pipe or terminal, a
// pipe whose writer the same signal ended, a write to a pipe nobody reads,
// a read from a network mount whose server stalls.
// The program ends by the signal at once, tells nothing of completion and
// leaves no new name. (A manifest, like a piece, is never read from a
// stream: verify refuses a FIFO there at once.)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/process_files.h"
#include "testsupport/ssh_share.h"
#include "testsupport/temp_dir.h"

namespace {

enum class Wait {
  FifoNobodyWrites,
  IdlePipe,
  Terminal,
  WriterEndedBySignal,
  OutputNobodyReads,
  StalledShare,
};

// How long a child may take to reach its wait or to end: a hang guard only.
constexpr auto HangGuard = std::chrono::seconds(60);

// True while the process sleeps in one of the calls that read, write or
// open, as /proc tells.
bool SleepsInACall(pid_t pid) {
  std::istringstream fields(StatFieldsOf(pid));
  char state = 0;
  if (!(fields >> state) || state != 'S') {
    return false;
  }
  std::istringstream syscall(ProcessFile(pid, "syscall"));
  long number = -1;
  if (!(syscall >> number)) {
    return false;
  }
  for (const long waiting : {SYS_read, SYS_openat, SYS_write, SYS_splice, SYS_copy_file_range,
                             SYS_newfstatat, SYS_statx}) {
    if (number == waiting) {
      return true;
    }
  }
  return false;
}

struct Ended {
  bool reachedWait = false;
  int waitStatus = 0;
  std::string out;
};

// Runs partitor-cli in dir with its standard input and output as the wait
// needs, in a process group of its own, sends the signal once it waits, and
// tells how it ended.
Ended StopWhileWaiting(const std::string& dir, Wait wait, const std::vector<std::string>& args,
                       int signalNumber, const std::function<void()>& afterSignal = {}) {
  const TempDir caught;
  const std::string outPath = caught / "out";
  int pipeEnds[2] = {-1, -1};
  int terminal = -1, terminalChild = -1;
  if (wait == Wait::Terminal) {
    EXPECT_EQ(::openpty(&terminal, &terminalChild, nullptr, nullptr, nullptr), 0);
  } else if (wait != Wait::FifoNobodyWrites && wait != Wait::StalledShare) {
    EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  }
  // A writer that gives a few bytes and then waits, in the group that the
  // signal is sent to.
  pid_t writer = -1;
  if (wait == Wait::WriterEndedBySignal) {
    writer = ::fork();
    if (writer == 0) {
      ::setpgid(0, 0);
      (void)::write(pipeEnds[1], "some bytes", 10);
      for (;;) {
        ::pause();
      }
    }
    ::setpgid(writer, writer);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, writer > 0 ? writer : 0);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int none = ::open("/dev/null", O_RDWR);
    int in = none;
    if (wait == Wait::Terminal) {
      in = terminalChild;
    } else if (wait == Wait::IdlePipe || wait == Wait::WriterEndedBySignal) {
      in = pipeEnds[0];
    }
    const int output = wait == Wait::OutputNobodyReads ? pipeEnds[1] : out;
    if (::dup2(in, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(none, 2) < 0 ||
        ::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(PARTITOR_CLI)};
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(PARTITOR_CLI, argv.data());
    ::_exit(127);
  }
  ::setpgid(child, writer > 0 ? writer : child);
  Ended ended;
  const auto deadline = std::chrono::steady_clock::now() + HangGuard;
  while (!(ended.reachedWait = SleepsInACall(child)) &&
         std::chrono::steady_clock::now() < deadline &&
         ::waitpid(child, &ended.waitStatus, WNOHANG) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (ended.reachedWait) {
    ::kill(writer > 0 ? -writer : child, signalNumber);
    if (afterSignal) {
      afterSignal();
    }
    while (::waitpid(child, &ended.waitStatus, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Whatever is left is ended, so that a failing row cannot hang the test.
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (writer > 0) {
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
  }
  for (const int fd : {pipeEnds[0], pipeEnds[1], terminal, terminalChild}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  std::ifstream out(outPath);
  ended.out.assign((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  return ended;
}

TEST(StoppedWait, EndsTheProgramByTheSignalWithNoCompletionAndNoNewName) {
  const struct {
    const char* name;
    Wait wait;
    std::vector<std::string> args;
  } rows[] = {
      {"split of a FIFO nobody writes", Wait::FifoNobodyWrites, {"split", "fifo"}},
      {"compare of a FIFO nobody writes", Wait::FifoNobodyWrites, {"compare", "fifo", "other"}},
      {"checksum of a FIFO nobody writes", Wait::FifoNobodyWrites, {"checksum", "fifo"}},
      {"split of an idle pipe", Wait::IdlePipe, {"split", "-o", "x", "-"}},
      {"compare of an idle pipe", Wait::IdlePipe, {"compare", "-", "other"}},
      {"checksum of an idle pipe", Wait::IdlePipe, {"checksum", "-"}},
      {"split of a terminal", Wait::Terminal, {"split", "-o", "x", "-"}},
      {"compare of a terminal", Wait::Terminal, {"compare", "-", "other"}},
      {"checksum of a terminal", Wait::Terminal, {"checksum", "-"}},
      {"split of a pipe whose writer the signal ends",
       Wait::WriterEndedBySignal,
       {"split", "-o", "x", "-"}},
      {"checksum of a pipe whose writer the signal ends",
       Wait::WriterEndedBySignal,
       {"checksum", "-"}},
      {"join to a pipe nobody reads", Wait::OutputNobodyReads, {"join", "-o", "-", "series.001"}},
  };
  const TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  WriteFileBytes(dir / "other", "some bytes and more");
  WriteFileBytes(dir / "series.001", PatternBytes(1024 * 1024));
  WriteFileBytes(dir / "series.002", PatternBytes(1000));
  const std::vector<std::string> before = NamesIn(dir.Path());
  for (const auto& row : rows) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(row.name) + ", SIG" + sigabbrev_np(signalNumber));
      const Ended ended = StopWhileWaiting(dir.Path(), row.wait, row.args, signalNumber);
      ASSERT_TRUE(ended.reachedWait) << "the program waits in a call";
      ASSERT_TRUE(WIFSIGNALED(ended.waitStatus)) << "status " << ended.waitStatus;
      EXPECT_EQ(WTERMSIG(ended.waitStatus), signalNumber);
      EXPECT_EQ(ended.out.find("Completed"), std::string::npos) << ended.out;
      EXPECT_EQ(NamesIn(dir.Path()), before) << "no new name, no hidden file";
    }
  }
}

// Every call on a share whose file server is stopped waits for it, as on
// a network that has gone quiet. Once the driver has taken a request, the
// kernel waits for its answer whatever signal comes, even SIGKILL: the
// stop is heard the moment the call returns, and then ends the program at
// once, with nothing after it. The program reads the share, and writes its
// results beside the test.
TEST(StoppedWait, OnAStalledShareEndsTheProgramByTheSignalAsSoonAsTheShareAnswers) {
  std::string whyNot;
  const auto share = SshShare::Mount(64 * 1024 * 1024, whyNot);
  if (!share) {
    GTEST_SKIP() << "no network mount here: " << whyNot;
  }
  WriteFileBytes(*share / "data.bin", PatternBytes(3 * 1024 * 1024 + 7));
  WriteFileBytes(*share / "other.bin", PatternBytes(3 * 1024 * 1024 + 7));
  const std::string split = std::string(PARTITOR_CLI) + " split --manifest --size 1024 " +
                            (*share / "data.bin") + " > /dev/null";
  ASSERT_EQ(std::system(split.c_str()), 0);
  const std::vector<std::vector<std::string>> rows = {
      {"split", "-o", "x", *share / "data.bin"},
      {"join", "-o", "joined", *share / "data.001"},
      {"compare", *share / "data.bin", *share / "other.bin"},
      {"checksum", *share / "data.bin"},
      {"verify", *share / "data.001"},
  };
  const TempDir dir;
  const std::vector<std::string> sharedBefore = NamesIn(share->Path());
  for (const auto& args : rows) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(args[0] + ", SIG" + sigabbrev_np(signalNumber));
      // What the kernel keeps of the share would answer without the server.
      std::ofstream("/proc/sys/vm/drop_caches") << "2\n";
      const pid_t server = share->FileServer();
      ASSERT_GT(server, 0) << "the share's file server";
      ASSERT_EQ(::kill(server, SIGSTOP), 0);
      const Ended ended = StopWhileWaiting(dir.Path(), Wait::StalledShare, args, signalNumber,
                                           [&] { ::kill(server, SIGCONT); });
      ::kill(server, SIGCONT);
      ASSERT_TRUE(ended.reachedWait) << "the program waits in a call";
      ASSERT_TRUE(WIFSIGNALED(ended.waitStatus)) << "status " << ended.waitStatus;
      EXPECT_EQ(WTERMSIG(ended.waitStatus), signalNumber);
      EXPECT_EQ(ended.out.find("Completed"), std::string::npos) << ended.out;
      EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{}) << "no new name, no hidden file";
      EXPECT_EQ(NamesIn(share->Path()), sharedBefore);
    }
  }
}

}  // namespace
