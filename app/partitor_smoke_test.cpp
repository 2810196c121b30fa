// Starts the real program offscreen and ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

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

TEST(PartitorProgram, StartsIgnoresItsArgumentsAndStaysUpUntilEnded) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Were the arguments handed on, Qt would look for an X display and end.
    ::execl(PARTITOR_PROGRAM, "partitor", "-platform", "xcb", "--help", nullptr);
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

}  // namespace
