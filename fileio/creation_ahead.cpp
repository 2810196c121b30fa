#include "creation_ahead.h"

#include <sched.h>

#include <chrono>
#include <system_error>

#include "output_file.h"
#include "record_access.h"

namespace {

// Waits until counter differs from seen, first without sleeping for up to
// spin: a wait for a file usually ends within microseconds, and being put to
// sleep would make the creating thread pay for waking the waiter. The
// processor is yielded meanwhile, for the other thread may be waiting for
// the same one.
void WaitWhile(const std::atomic<unsigned>& counter, unsigned seen,
               std::chrono::microseconds spin = std::chrono::microseconds{0}) {
  const auto until = std::chrono::steady_clock::now() + spin;
  while (counter.load(std::memory_order_acquire) == seen) {
    if (std::chrono::steady_clock::now() >= until) {
      counter.wait(seen, std::memory_order_acquire);
      return;
    }
    ::sched_yield();
  }
}

// Creates the file at path in the slot; false with the slot closed where
// that fails in any way. Nothing may leave the thread: the caller creates
// the file again its own way and meets the failure there.
bool Created(FileRecord& slot, const std::string& path, unsigned permissions) noexcept {
  try {
    AssignPath(slot, path);
    return CreateNewOutput(slot, permissions) == OutputObstacle::None;
  } catch (...) {
    RecordAccess::Release(slot);
    return false;
  }
}

}  // namespace

CreationAhead::CreationAhead(std::vector<std::string> paths, unsigned permissions)
    : paths_(std::move(paths)), permissions_(permissions) {
  if (paths_.empty()) {
    return;
  }
  try {
    worker_ = std::jthread([this] { Work(); });
  } catch (const std::system_error&) {
    // A sandbox may refuse new threads: the caller then creates every file.
    created_.store(static_cast<unsigned>(paths_.size()), std::memory_order_release);
  }
}

CreationAhead::~CreationAhead() {
  if (worker_.joinable()) {
    taken_.store(static_cast<unsigned>(paths_.size()), std::memory_order_release);
    taken_.notify_one();
    worker_.join();
  }
  // Every slot still open holds a file that was never taken.
  for (const FileRecord& slot : slots_) {
    if (slot.IsOpen()) {
      RemoveOwnName(slot);
    }
  }
}

bool CreationAhead::Take(FileRecord& record) {
  const unsigned index = taken_.load(std::memory_order_relaxed);
  if (index == paths_.size()) {
    return false;
  }
  WaitWhile(created_, index, std::chrono::milliseconds{1});
  FileRecord& slot = slots_[index % Lead];
  const bool created = slot.IsOpen();
  if (created) {
    record = std::move(slot);
  }
  taken_.store(index + 1, std::memory_order_release);
  taken_.notify_one();
  return created;
}

void CreationAhead::Work() {
  const auto count = static_cast<unsigned>(paths_.size());
  for (unsigned index = 0; index < count; ++index) {
    // Its slot is free once the caller has taken the path Lead before.
    unsigned taken = taken_.load(std::memory_order_acquire);
    for (; index - taken >= Lead && taken < count; taken = taken_.load(std::memory_order_acquire)) {
      WaitWhile(taken_, taken);
    }
    if (taken == count) {
      return;  // all taken: the caller stops
    }
    // After an obstacle or a failure the caller creates the rest its own
    // way: the files still come into being in order.
    const bool created = Created(slots_[index % Lead], paths_[index], permissions_);
    created_.store(created ? index + 1 : count, std::memory_order_release);
    created_.notify_one();
    if (!created) {
      return;
    }
  }
}
