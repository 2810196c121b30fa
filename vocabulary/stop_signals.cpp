#include "vocabulary/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace {

constexpr std::array StopSignals{SIGINT, SIGTERM, SIGHUP};

// Written by the handler, which may run on any thread of the process.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> noted{0};
std::atomic<int> wake{-1};

void NoteStopSignal(int signalNumber) {
  int none = 0;
  noted.compare_exchange_strong(none, signalNumber);
  if (const int descriptor = wake.load(); descriptor >= 0) {
    const int callersErrno = errno;
    const char byte = 1;
    // A socket too full to take it holds bytes enough to wake its reader.
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
    errno = callersErrno;
  }
}

}  // namespace

Interrupted::Interrupted(int signalNumber)
    : Failure("interrupted by SIG" + std::string(sigabbrev_np(signalNumber))),
      signal_(signalNumber) {}

void WatchStopSignals() {
  noted.store(0);
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : StopSignals) {
    sigaddset(&action.sa_mask, signalNumber);
  }
  for (const int signalNumber : StopSignals) {
    struct sigaction former {};
    if (::sigaction(signalNumber, nullptr, &former) == 0 && former.sa_handler != SIG_IGN) {
      ::sigaction(signalNumber, &action, nullptr);
    }
  }
}

void BlockStopSignalsInThisThread() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signalNumber : StopSignals) {
    sigaddset(&stops, signalNumber);
  }
  ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void WakeOnStopSignal(int descriptor) {
  wake.store(descriptor);
}

int StopSignal() noexcept {
  return noted.load();
}

void StopIfAsked() {
  if (const int signalNumber = StopSignal(); signalNumber != 0) {
    throw Interrupted(signalNumber);
  }
}
