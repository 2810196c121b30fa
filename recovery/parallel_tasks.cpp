#include "recovery/parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "vocabulary/stop_signals.h"

void RunTasks(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task) {
  if (count == 0) {
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  const auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < count;) {
      try {
        task(k);
      } catch (...) {
        const std::lock_guard lock(failureMutex);
        if (!failure) {
          failure = std::current_exception();
        }
        next.store(count);
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    const std::size_t helpers = std::min<std::size_t>(std::max(1U, workers), count) - 1;
    for (std::size_t k = 0; k < helpers; ++k) {
      threads.emplace_back([&] {
        BlockStopSignalsInThisThread();
        work();
      });
    }
    work();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}
