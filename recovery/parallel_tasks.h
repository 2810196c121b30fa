#pragma once

#include <cstddef>
#include <functional>

// Runs task(0), ..., task(count - 1) on up to workers threads, the calling
// one among them, and returns once all have ended. The first exception a
// task throws is thrown here once the others have ended; the tasks not yet
// begun are then dropped.
void RunTasks(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task);
