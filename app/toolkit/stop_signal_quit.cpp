#include "app/toolkit/stop_signal_quit.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "vocabulary/stop_signals.h"

StopSignalQuit::StopSignalQuit(std::function<void(int status)> quit) : quit_(std::move(quit)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sockets_) != 0) {
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(sockets_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Heard(); });
  WakeOnStopSignal(sockets_[1]);
  WatchStopSignals();
}

StopSignalQuit::~StopSignalQuit() {
  WakeOnStopSignal(-1);
  notifier_.reset();
  for (const int socket : sockets_) {
    if (socket >= 0) {
      ::close(socket);
    }
  }
}

void StopSignalQuit::Heard() {
  char bytes[64];
  while (::read(sockets_[0], bytes, sizeof bytes) > 0) {
  }
  if (const int signalNumber = StopSignal(); signalNumber != 0) {
    quit_(StopExitStatus(signalNumber));
  }
}
