// Starts the real program offscreen and ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport/process_files.h"
#include "testsupport/temp_dir.h"

namespace {

std::uint64_t Bit(int signalNumber) {
  return std::uint64_t{1} << (signalNumber - 1);
}

// The signals that the process ignores ("SigIgn") or handles ("SigCgt"),
// from its status in /proc.
std::uint64_t SignalsOf(pid_t process, const std::string& field) {
  std::istringstream status(ProcessFile(process, "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) {
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
  }
  ADD_FAILURE() << "no " << field << " line for process " << process;
  return 0;
}

// Runs the program offscreen with args and checks that it stays up until a
// stop signal ends it.
void ExpectUpUntilEnded(const std::vector<const char*>& args) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<const char*> argv{"partitor"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    ::execv(PARTITOR_PROGRAM, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  // Up once it handles the stop signals, however slowly a busy machine
  // starts it; a program that ends by itself is seen at once.
  const std::uint64_t stopSignals = Bit(SIGINT) | Bit(SIGTERM) | Bit(SIGHUP);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while ((SignalsOf(child, "SigCgt") & stopSignals) != stopSignals) {
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0)
        << "the program ended by itself, status " << status;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program never came up";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A write past ulimit -f must come back short, not kill the program.
  EXPECT_NE(SignalsOf(child, "SigIgn") & Bit(SIGXFSZ), 0u);
  // Still up a while later: it waits for its person, not ending by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0)
      << "the program ended by itself, status " << status;
  // A stop signal ends it through its event loop, with status 128 + the
  // signal.
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

TEST(PartitorProgram, StartsWithTheFilesGivenAndStaysUpUntilEnded) {
  const struct {
    const char* name;
    std::vector<const char*> args;
  } rows[] = {
      // Were they handed on to Qt too, it would look for an X display and
      // end.
      {"two files for the Compare window", {"--", "-platform", "xcb"}},
      // A file manager's selection: told in a box, never an end with no
      // window.
      {"three files", {"a", "b", "c"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectUpUntilEnded(row.args);
  }
}

// Without a display the program says why and what works instead, and ends
// with status 1 (not Qt's abort).
TEST(PartitorProgram, WithoutADisplaySaysWhyAndEndsWithStatus1) {
  // A display number no X server of this machine has: no socket for it.
  const std::string deadDisplay = ":4099";
  if (::access(("/tmp/.X11-unix/X" + deadDisplay.substr(1)).c_str(), F_OK) == 0) {
    GTEST_SKIP() << "an X server has the display " << deadDisplay;
  }
  const std::string hint =
      "partitor: partitor-cli splits, joins, compares and checksums without a display; see "
      "'partitor-cli --help'\n";
  struct Row {
    const char* name;
    const char* display;  // nullptr: unset
    const char* platform;
    std::string why;
  };
  const Row rows[] = {
      {"nothing named", nullptr, nullptr,
       "partitor: cannot open a window: there is no display: neither DISPLAY nor "
       "WAYLAND_DISPLAY is set\n"},
      {"an X display that does not answer", deadDisplay.c_str(), nullptr,
       "partitor: cannot open a window: Qt could not reach the display (DISPLAY=:4099)\n"},
      {"the X platform asked for without a display", nullptr, "xcb",
       "partitor: cannot open a window: Qt could not reach the display (QT_QPA_PLATFORM=xcb)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir caught;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int err = ::open((caught / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || ::dup2(err, 2) < 0) {
        ::_exit(127);
      }
      ::unsetenv("WAYLAND_DISPLAY");
      for (const auto& [variable, value] :
           {std::pair{"DISPLAY", row.display}, std::pair{"QT_QPA_PLATFORM", row.platform}}) {
        if (value) {
          ::setenv(variable, value, 1);
        } else {
          ::unsetenv(variable);
        }
      }
      ::execl(PARTITOR_PROGRAM, "partitor", nullptr);
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Qt's own lines may come first; ours end the output.
    EXPECT_TRUE(ReadFileBytes(caught / "err").ends_with(row.why + hint))
        << ReadFileBytes(caught / "err");
  }
}

}  // namespace
