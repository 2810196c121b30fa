#include "recovery/parallel_tasks.h"

#include <algorithm>

#include "vocabulary/stop_signals.h"

void RunTasks(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task) {
  RunTasks(count, workers, 0, [&task](std::size_t k, const WorkerSpace&) { task(k); });
}

void RunTasks(std::size_t count, unsigned workers, std::size_t bufferSize,
              const std::function<void(std::size_t, const WorkerSpace&)>& task,
              const WaitingHook& whileWaiting) {
  if (count == 0) {
    return;
  }
  WorkerPool<bool> pool(static_cast<unsigned>(std::min<std::size_t>(workers, count)), bufferSize);
  for (std::size_t k = 0; k < count; ++k) {
    pool.Add([&task, k](const WorkerSpace& space) {
      task(k, space);
      return true;
    });
  }
  pool.Results([&whileWaiting](std::uint64_t done) {
    StopIfAsked();
    if (whileWaiting) {
      whileWaiting(done);
    }
  });
}
