#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "fileio/worker_pool.h"

// Runs task(0), ..., task(count - 1) on a pool of up to workers threads and
// returns once all have ended; a stop signal ends the wait (Interrupted),
// and the first exception a task throws is thrown here. Either way the
// tasks under way have ended before it returns, so that they may use what
// the caller holds.
void RunTasks(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task);

// The same, each task given its worker's space with a buffer of bufferSize
// bytes; whileWaiting, if any, hears the bytes the tasks told done now and
// then, and what it throws ends the wait.
void RunTasks(std::size_t count, unsigned workers, std::size_t bufferSize,
              const std::function<void(std::size_t, const WorkerSpace&)>& task,
              const WaitingHook& whileWaiting = {});
