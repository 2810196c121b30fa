#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "fileio/file_record.h"
#include "series/sha256.h"

// What a hash job found: the digest of its bytes, and for a whole file the
// marks it had, unchanged, while it was read (none for a range).
struct HashedBytes {
  Sha256Digest Digest{};
  std::optional<FileMarks> Marks;
};

// The processors this process may run on, at least 1.
unsigned UsableProcessors();

// SHA-256 of independent files and byte ranges on worker threads, so that
// the pieces of a series are hashed at once. A pool lives for one run:
// destroying it stops its workers, drops the jobs not begun, and waits for
// those under way, which stop within one buffer of bytes.
class HashPool {
 public:
  // A file for range jobs to read: a descriptor of its own on the record's
  // open file, so that the record may be closed meanwhile. It is closed
  // with the last job that reads it.
  using SharedFile = std::shared_ptr<const FileRecord>;
  // Throws IoFailure (103 when the record is not open).
  static SharedFile Share(const FileRecord& record);

  // Starts no more workers than there are descriptors to spare for the
  // files they open, at least 1. Throws std::system_error when no thread
  // can be started.
  explicit HashPool(unsigned workers = UsableProcessors());
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  // Queues the hash of length bytes of the file from offset, read at their
  // positions (the file's own position stays). A file that ends before them
  // has changed: FileChanged.
  void AddRange(SharedFile file, std::uint64_t offset, std::uint64_t length);

  // Queues the hash of the whole regular file at path, opened by the
  // worker. A file that changes while it is read: FileChanged. Anything
  // but a regular file: IoFailure 5.
  void AddFile(const std::string& path);

  // Waits for the jobs queued since the last call and returns what they
  // found, in the order they were queued. Throws the first failure of any
  // of them as it was thrown (IoFailure naming its file, FileChanged),
  // without waiting for the rest. While it waits, whileWaiting (if any) is
  // told every WaitingReport how many bytes the pool's jobs have hashed in
  // all; what it throws ends the wait.
  using WaitingHook = std::function<void(std::uint64_t hashed)>;
  static constexpr std::chrono::milliseconds WaitingReport{50};
  std::vector<HashedBytes> Results(const WaitingHook& whileWaiting = {});

 private:
  using Job = std::function<HashedBytes(std::span<std::byte> buffer, std::stop_token stop,
                                        std::atomic<std::uint64_t>& hashed)>;
  void Add(Job job);
  void Work(std::stop_token stop);
  // Stops the workers and waits for them to end.
  void StopWorkers() noexcept;

  std::mutex mutex_;
  // Stops are asked under mutex_ and heard through this too: the waiting
  // that a stop token brings to condition_variable_any is not needed.
  std::condition_variable jobQueued_;
  std::condition_variable jobDone_;
  std::deque<std::pair<std::size_t, Job>> queue_;  // the job's place in results_
  std::vector<HashedBytes> results_;
  std::size_t done_ = 0;
  std::exception_ptr failure_;
  std::atomic<std::uint64_t> hashed_{0};  // bytes read by the jobs, in all
  // Last, so that the workers are gone before what they use.
  std::vector<std::jthread> workers_;
};
