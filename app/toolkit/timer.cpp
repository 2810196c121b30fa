#include "app/toolkit/timer.h"

#include "app/toolkit/blocking_run.h"

TTimer::TTimer() {
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // A tick due while a run blocks the windows comes as soon as the run
    // ends, as it would from a loop that the run held up.
    if (TBlockingRun::Blocking()) {
      timer_.stop();
      TBlockingRun::AfterRun(&timer_, [this] {
        if (enabled_) {
          timer_.start(interval_);
          Dispatch(OnTimer);
        }
      });
      return;
    }
    Dispatch(OnTimer);
  });
  timer_.start(interval_);
}

void TTimer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  timer_.setInterval(milliseconds);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) {
    return;
  }
  enabled_ = enabled;
  if (enabled) {
    timer_.start(interval_);
  } else {
    timer_.stop();
  }
}
