#include "app/toolkit/dispatch.h"

#include <exception>

#include "app/toolkit/boxes.h"
#include "vocabulary/failure.h"
#include "vocabulary/stop_signals.h"

void Dispatch(const THandler& handler) noexcept {
  if (!handler) {
    return;
  }
  try {
    handler();
  } catch (const Interrupted&) {
    // A stop signal ended the run; the event loop ends the program for it
    // (StopSignalQuit), with nothing to show.
  } catch (const Failure& failure) {
    ReportFailure(failure);
  } catch (const std::exception& other) {
    ReportFailure(Failure(other.what()));
  }
}
