#include "series/hash_pool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

#include "fileio/aligned_buffer.h"
#include "fileio/descriptors.h"
#include "vocabulary/failure.h"
#include "vocabulary/stop_signals.h"

namespace {

// Small enough to stay in a core's own cache between the read and the
// hash, large enough that a system call per buffer costs nothing.
constexpr std::size_t BufferSize = 128 * 1024;
// What the workers leave free under the descriptor limit, each holding at
// most the file it hashes: what the run opens while they work (a piece, a
// result, a lock), and OpenSSL's configuration, a few files at once at the
// first digest.
constexpr std::size_t KeptFree = 6;

HashedBytes HashRange(const FileRecord& file, std::uint64_t offset, std::uint64_t length,
                      std::span<std::byte> buffer, const std::stop_token& stop,
                      std::atomic<std::uint64_t>& hashed) {
  Sha256 hash;
  for (std::uint64_t left = length; left > 0 && !stop.stop_requested();) {
    const std::size_t got =
        ReadAt(file, buffer.first(std::min<std::uint64_t>(left, buffer.size())), offset);
    if (got == 0) {
      throw FileChanged(file.Path());  // it was longer when the range was given
    }
    hash.Add(buffer.first(got));
    hashed.fetch_add(got, std::memory_order_relaxed);
    offset += got;
    left -= got;
  }
  return {hash.Finish(), {}};
}

HashedBytes HashWholeFile(const std::string& path, std::span<std::byte> buffer,
                          const std::stop_token& stop, std::atomic<std::uint64_t>& hashed) {
  FileRecord file;
  AssignPath(file, path);
  OpenRegularFile(file);
  Sha256 hash;
  for (std::uint64_t offset = 0; !stop.stop_requested();) {
    const std::size_t got = ReadAt(file, buffer, offset);
    if (got == 0) {
      break;
    }
    hash.Add(buffer.first(got));
    hashed.fetch_add(got, std::memory_order_relaxed);
    offset += got;
  }
  RequireUnchanged(file);
  return {hash.Finish(), MarksWhenOpened(file)};
}

}  // namespace

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

HashPool::SharedFile HashPool::Share(const FileRecord& record) {
  return std::make_shared<const FileRecord>(SecondRecordOf(record));
}

HashPool::HashPool(unsigned workers) {
  const std::size_t count = SpareDescriptors(KeptFree, std::max(1U, workers));
  workers_.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i) {
      workers_.emplace_back([this](std::stop_token stop) { Work(std::move(stop)); });
    }
  } catch (...) {
    StopWorkers();
    throw;
  }
}

HashPool::~HashPool() {
  StopWorkers();
}

void HashPool::StopWorkers() noexcept {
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

void HashPool::AddRange(SharedFile file, std::uint64_t offset, std::uint64_t length) {
  Add([file = std::move(file), offset, length](std::span<std::byte> buffer, std::stop_token stop,
                                               std::atomic<std::uint64_t>& hashed) {
    return HashRange(*file, offset, length, buffer, stop, hashed);
  });
}

void HashPool::AddFile(const std::string& path) {
  Add([path](std::span<std::byte> buffer, std::stop_token stop,
             std::atomic<std::uint64_t>& hashed) {
    return HashWholeFile(path, buffer, stop, hashed);
  });
}

void HashPool::Add(Job job) {
  {
    const std::lock_guard lock(mutex_);
    queue_.emplace_back(results_.size(), std::move(job));
    results_.emplace_back();
  }
  jobQueued_.notify_one();
}

std::vector<HashedBytes> HashPool::Results(const WaitingHook& whileWaiting) {
  std::unique_lock lock(mutex_);
  const auto finished = [this] { return failure_ || done_ == results_.size(); };
  if (whileWaiting) {
    while (!jobDone_.wait_for(lock, WaitingReport, finished)) {
      lock.unlock();
      whileWaiting(hashed_.load(std::memory_order_relaxed));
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

void HashPool::Work(std::stop_token stop) {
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
    HashedBytes found;
    std::exception_ptr failure;
    try {
      // Made with the first job, so that a lack of memory fails the job and
      // not the program, and an idle worker holds none.
      if (!buffer) {
        buffer = NewPageAlignedBuffer(BufferSize);
      }
      found = job({buffer.get(), BufferSize}, stop, hashed_);
    } catch (...) {
      failure = std::current_exception();
    }
    job = nullptr;  // lets go of its file before the lock is taken
    lock.lock();
    if (failure && !failure_) {
      failure_ = failure;
    } else if (!failure && place < results_.size()) {
      results_[place] = found;
    }
    ++done_;
    jobDone_.notify_all();
  }
}
