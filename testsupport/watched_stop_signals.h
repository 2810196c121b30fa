#pragma once

#include <csignal>

// The stop signals, for tables of cases.
inline constexpr int StopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP};

// Gives the stop signals their default action: they end the test program.
void DefaultStopSignalActions();

// The stop signals watched (stop_signals.h) for as long as it exists, none
// noted at its start, also where the test program was started with one of
// them ignored. Once it is gone none is noted, and they end the test program
// again.
class WatchedStopSignals {
 public:
  WatchedStopSignals();
  ~WatchedStopSignals();
  WatchedStopSignals(const WatchedStopSignals&) = delete;
  WatchedStopSignals& operator=(const WatchedStopSignals&) = delete;
};
