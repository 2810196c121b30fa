#pragma once

#include <QTimer>

#include "app/toolkit/dispatch.h"

// Ticks every Interval milliseconds while enabled; a new timer is enabled.
class TTimer {
 public:
  static constexpr int DefaultInterval = 1000;
  TTimer();
  void SetInterval(int milliseconds);
  int Interval() const { return interval_; }
  // Setting the value it has changes nothing, and does not restart the
  // interval.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  THandler OnTimer;

 private:
  QTimer timer_;
  int interval_ = DefaultInterval;
  bool enabled_ = true;
};
