#include "testsupport/watched_stop_signals.h"

#include "vocabulary/stop_signals.h"

void DefaultStopSignalActions() {
  for (const int signalNumber : StopSignalNumbers) {
    std::signal(signalNumber, SIG_DFL);
  }
}

WatchedStopSignals::WatchedStopSignals() {
  DefaultStopSignalActions();
  WatchStopSignals();
}

WatchedStopSignals::~WatchedStopSignals() {
  // Watching anew forgets the signal noted.
  WatchStopSignals();
  DefaultStopSignalActions();
}
