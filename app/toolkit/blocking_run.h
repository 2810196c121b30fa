#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "app/toolkit/boxes.h"
#include "vocabulary/failure.h"
#include "vocabulary/progress.h"

class QObject;

// The person stopped the run (Esc, or the close of a window, while it ran):
// it ends where a stop signal would end it, at its next check point.
class RunStopped : public Failure {
 public:
  RunStopped() : Failure("stopped") {}
};

// What the window says after a run the person stopped.
inline constexpr char StoppedNotice[] = "The run was stopped";

// A run that blocks the program's windows until it ends. While it lasts the
// busy cursor is over all of them and each tells a screen reader that it is
// busy, by its state and its description; no click or key reaches them,
// nor does any timer tick, and what a person gives meanwhile is thrown
// away, except Esc and the close of a window, which stop the run. The hook
// it hands to the engine lets the windows repaint, at most every
// RepaintInterval, so that none is left smeared, and throws RunStopped
// once a stop was asked.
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
  // Lets a screen reader find each window that a run blocks in the busy
  // state. Called once, before any window exists.
  static void ShowBusyToScreenReaders();
  // Runs then, from the event loop, once the last run has ended, unless
  // context is gone by then.
  static void AfterRun(QObject* context, std::function<void()> then);

 private:
  void Repaint() const;

  mutable std::chrono::steady_clock::time_point lastPass_;
};

// Runs run(progress) as a blocking run and answers what it answers; nothing
// when the person stopped it. Then idle() shows the window idle again, and
// StoppedNotice tells why, in that order: the notice waits for the person,
// and the window must not say meanwhile that it still works.
template <class Run>
auto RunBlockingTheWindows(Run run, const std::function<void()>& idle)
    -> std::optional<decltype(run(ProgressHook{}))> {
  try {
    const TBlockingRun blocking;
    return run(blocking.Progress());
  } catch (const RunStopped&) {
    idle();
    ShowNotice(StoppedNotice);
    return std::nullopt;
  }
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
