/*
 * Runs the application's event loop under a watchdog that terminates it, and tells that ending
 * from a normal exit by the stuck flag.
 */
#include "app/toolkit/testing/program_run.h"

#include <QTimer>

#include "app/toolkit/application.h"
#include "app/toolkit/testing/person_input.h"

std::optional<int> RunProgram(const std::function<void()>& job) {
  bool stuck = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    stuck = true;
    Application->Terminate();
  });
  watchdog.start(HangGuardMilliseconds);
  if (job) {
    // Queued now, it fires once Run() turns the loop.
    QTimer::singleShot(0, job);
  }
  const int status = Application->Run();
  if (stuck) {
    return std::nullopt;
  }
  return status;
}
