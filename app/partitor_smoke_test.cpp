// Starts the real program offscreen and ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "testsupport/temp_dir.h"

namespace {

// The signals that the process ignores, from its status in /proc.
std::uint64_t IgnoredSignals(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigIgn:")) {
      return std::stoull(line.substr(7), nullptr, 16);
    }
  }
  ADD_FAILURE() << "no SigIgn line for process " << process;
  return 0;
}

TEST(PartitorProgram, StartsWithTwoFilesAndStaysUpUntilEnded) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Two files for the Compare window. Were they handed on to Qt too, it
    // would look for an X display and end.
    ::execl(PARTITOR_PROGRAM, "partitor", "--", "-platform", "xcb", nullptr);
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0)
      << "the program ended by itself, status " << status;
  // A write past ulimit -f must come back short, not kill the program.
  EXPECT_NE(IgnoredSignals(child) & (std::uint64_t{1} << (SIGXFSZ - 1)), 0u);
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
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
