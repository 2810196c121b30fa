#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "fileio/aligned_buffer.h"
#include "vocabulary/stop_signals.h"

// The processors this process may run on, at least 1.
unsigned UsableProcessors();

// What a job works with: its worker's buffer, the stop asked of the pool,
// which it hears within one buffer of bytes, and the count of bytes that the
// pool's jobs have done in all, which it adds to as it goes.
struct WorkerSpace {
  std::span<std::byte> Buffer;
  std::stop_token Stop;
  std::atomic<std::uint64_t>& Done;
};

// Told while a pool's caller waits, every WaitingReport, how many bytes the
// pool's jobs have done in all; what it throws ends the wait.
using WaitingHook = std::function<void(std::uint64_t done)>;
inline constexpr std::chrono::milliseconds WaitingReport{50};

// Independent jobs over files on worker threads, their results handed back
// in the order they were queued. A pool lives for one run: destroying it
// stops its workers, drops the jobs not begun, and waits for those under
// way. Workers never take the stop signals, which stay with the thread
// that waits.
template <typename Result>
class WorkerPool {
 public:
  using Job = std::function<Result(const WorkerSpace& space)>;

  // Starts workers (at least 1), each of which makes a buffer of bufferSize
  // bytes with its first job: a lack of memory fails that job, not the
  // program, and an idle worker holds none. Throws std::system_error when
  // no thread can be started.
  WorkerPool(unsigned workers, std::size_t bufferSize) : bufferSize_(bufferSize) {
    workers_.reserve(std::max(1U, workers));
    try {
      for (unsigned i = 0; i < std::max(1U, workers); ++i) {
        workers_.emplace_back([this](std::stop_token stop) { Work(std::move(stop)); });
      }
    } catch (...) {
      StopWorkers();
      throw;
    }
  }
  ~WorkerPool() { StopWorkers(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t Workers() const noexcept { return workers_.size(); }

  // The bytes that the pool's jobs have told done, in all.
  std::uint64_t DoneBytes() const noexcept { return doneBytes_.load(std::memory_order_relaxed); }

  void Add(Job job) {
    {
      const std::lock_guard lock(mutex_);
      queue_.emplace_back(results_.size(), std::move(job));
      results_.emplace_back();
    }
    jobQueued_.notify_one();
  }

  // Waits for the jobs queued since the last call and returns their
  // results in the order they were queued. Throws the first failure of any
  // of them as it was thrown, without waiting for the rest; told
  // whileWaiting (if any) every WaitingReport.
  std::vector<Result> Results(const WaitingHook& whileWaiting = {}) {
    std::unique_lock lock(mutex_);
    const auto finished = [this] { return failure_ || done_ == results_.size(); };
    if (whileWaiting) {
      while (!jobDone_.wait_for(lock, WaitingReport, finished)) {
        lock.unlock();
        whileWaiting(DoneBytes());
        lock.lock();
      }
    } else {
      jobDone_.wait(lock, finished);
    }
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    done_ = 0;
    return std::exchange(results_, {});
  }

 private:
  void Work(std::stop_token stop) {
    BlockStopSignalsInThisThread();
    PageAlignedBuffer buffer;
    std::unique_lock lock(mutex_);
    for (;;) {
      jobQueued_.wait(lock, [&] { return stop.stop_requested() || !queue_.empty(); });
      if (stop.stop_requested()) {
        break;
      }
      auto [place, job] = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      Result found{};
      std::exception_ptr failure;
      try {
        if (!buffer) {
          buffer = NewPageAlignedBuffer(bufferSize_);
        }
        found = job(WorkerSpace{{buffer.get(), bufferSize_}, stop, doneBytes_});
      } catch (...) {
        failure = std::current_exception();
      }
      job = nullptr;  // lets go of what it holds before the lock is taken
      lock.lock();
      if (failure && !failure_) {
        failure_ = failure;
      } else if (!failure && place < results_.size()) {
        results_[place] = std::move(found);
      }
      ++done_;
      jobDone_.notify_all();
    }
  }

  // Stops the workers and waits for them to end.
  void StopWorkers() noexcept {
    {
      // Under the lock, so that no worker between its look at the queue and
      // its wait misses the stop.
      const std::lock_guard lock(mutex_);
      for (std::jthread& worker : workers_) {
        worker.request_stop();
      }
    }
    jobQueued_.notify_all();
    workers_.clear();
  }

  std::size_t bufferSize_;
  std::mutex mutex_;
  // Stops are asked under mutex_ and heard through this too: the waiting
  // that a stop token brings to condition_variable_any is not needed.
  std::condition_variable jobQueued_;
  std::condition_variable jobDone_;
  std::deque<std::pair<std::size_t, Job>> queue_;  // the job's place in results_
  std::vector<Result> results_;
  std::size_t done_ = 0;
  std::exception_ptr failure_;
  std::atomic<std::uint64_t> doneBytes_{0};
  // Last, so that the workers are gone before what they use.
  std::vector<std::jthread> workers_;
};
