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

std::uint64_t Bit(int signalNumber) {
  return std::uint64_t{1} << (signalNumber - 1);
}

// The signals that the process ignores ("SigIgn") or handles ("SigCgt"),
// from its status in /proc.
std::uint64_t SignalsOf(pid_t process, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) {
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
  }
  ADD_FAILURE() << "no " << field << " line for process " << process;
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

}  // namespace
