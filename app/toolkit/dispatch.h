#pragma once

#include <functional>

// Every handler a window binds runs through Dispatch, so a failure leaving
// it is reported and the event loop goes on.
using THandler = std::function<void()>;

// Runs the handler; a failure that leaves it (any Failure, else any
// std::exception) is shown by ReportFailure and goes no further. Interrupted
// goes no further either, and is not shown.
void Dispatch(const THandler& handler) noexcept;
