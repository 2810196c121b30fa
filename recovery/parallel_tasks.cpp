#include "recovery/parallel_tasks.h"

#include <algorithm>

#include "fileio/worker_pool.h"
#include "vocabulary/stop_signals.h"

void RunTasks(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task) {
  if (count == 0) {
    return;
  }
  // The tasks bring their own buffers, if any.
  WorkerPool<bool> pool(static_cast<unsigned>(std::min<std::size_t>(workers, count)), 0);
  for (std::size_t k = 0; k < count; ++k) {
    pool.Add([&task, k](const WorkerSpace&) {
      task(k);
      return true;
    });
  }
  pool.Results([](std::uint64_t) { StopIfAsked(); });
}
