#pragma once

#include "vocabulary/failure.h"

// 128 + the signal: the status a shell gives a program that the signal
// ended.
constexpr int StopExitStatus(int signalNumber) {
  return 128 + signalNumber;
}

// A stop signal (SIGINT, SIGTERM or SIGHUP) ended the run at one of its
// check points.
class Interrupted : public Failure {
 public:
  // The text names the signal: "interrupted by SIGINT".
  explicit Interrupted(int signalNumber);
  int Signal() const noexcept { return signal_; }
  int ExitStatus() const noexcept { return StopExitStatus(signal_); }

 private:
  int signal_;
};

// Handles SIGINT, SIGTERM and SIGHUP from now on, except one that the
// program was started with ignored (nohup, a background job): they no longer
// end the program but are noted for StopIfAsked; one noted before is
// forgotten. No call is restarted after them; the file calls retry by
// themselves. Called once at the start of each program.
void WatchStopSignals();

// Keeps the stop signals from the calling thread, a worker's, so that they
// reach the thread whose call they are to interrupt.
void BlockStopSignalsInThisThread();

// Where a handled stop signal also writes one byte (-1: nowhere), so that an
// event loop waiting on the descriptor wakes. It must not block.
void WakeOnStopSignal(int descriptor);

// The first stop signal that came, 0 while none has.
int StopSignal() noexcept;

// Throws Interrupted once a stop signal has come: the program is ending, so
// every check after it throws too.
void StopIfAsked();
