#pragma once

#include <chrono>
#include <functional>

#include "vocabulary/progress.h"

class QObject;

// A run that blocks the program's windows until it ends. While it lasts the
// busy cursor is over all of them, and no click, key or close reaches them
// (the window system keeps them until the run has ended) nor does any timer
// tick; yet the hook it hands to the engine lets the windows repaint, at most
// every RepaintInterval, so that none is left smeared.
class TBlockingRun {
 public:
  static constexpr std::chrono::milliseconds RepaintInterval{100};

  TBlockingRun();
  ~TBlockingRun();
  TBlockingRun(const TBlockingRun&) = delete;
  TBlockingRun& operator=(const TBlockingRun&) = delete;

  // The progress hook for the engine.
  ProgressHook Progress() const;

  // Whether a run blocks the windows now.
  static bool Blocking();
  // Runs then, from the event loop, once the last run has ended, unless
  // context is gone by then.
  static void AfterRun(QObject* context, std::function<void()> then);

 private:
  void Repaint() const;

  mutable std::chrono::steady_clock::time_point lastPass_;
};

// Runs run(progress) as a blocking run and answers what it answers.
template <class Run>
auto RunBlockingTheWindows(Run run) {
  const TBlockingRun blocking;
  return run(blocking.Progress());
}

// While a box that a run shows is up: the ordinary cursor, since the box
// takes input. Does nothing outside a run.
class OrdinaryCursorForBox {
 public:
  OrdinaryCursorForBox();
  ~OrdinaryCursorForBox();
  OrdinaryCursorForBox(const OrdinaryCursorForBox&) = delete;
  OrdinaryCursorForBox& operator=(const OrdinaryCursorForBox&) = delete;

 private:
  bool set_;
};
