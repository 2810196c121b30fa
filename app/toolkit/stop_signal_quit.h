#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

// Hears the stop signals (SIGINT, SIGTERM, SIGHUP) in the event loop, in the
// way Qt documents for Unix signals: the handler only writes to a socket,
// and a notifier on its other end calls quit, with 128 + the signal, from
// within the loop. A run the signal comes during stops at its next step
// first (Interrupted). Where no socket can be had, the signals keep their
// default action.
class StopSignalQuit {
 public:
  explicit StopSignalQuit(std::function<void(int status)> quit);
  ~StopSignalQuit();
  StopSignalQuit(const StopSignalQuit&) = delete;
  StopSignalQuit& operator=(const StopSignalQuit&) = delete;

 private:
  void Heard();

  std::function<void(int status)> quit_;
  int sockets_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};
