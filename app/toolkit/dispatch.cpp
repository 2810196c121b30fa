#include "app/toolkit/dispatch.h"

#include <exception>

#include "app/toolkit/boxes.h"
#include "fileio/failure.h"

void Dispatch(const THandler& handler) noexcept {
  if (!handler) {
    return;
  }
  try {
    handler();
  } catch (const Failure& failure) {
    ReportFailure(failure);
  } catch (const std::exception& other) {
    ReportFailure(Failure(other.what()));
  }
}
