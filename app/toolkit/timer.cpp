#include "app/toolkit/timer.h"

TTimer::TTimer() {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Dispatch(OnTimer); });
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
