#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileio/file_record.h"
#include "fileio/worker_pool.h"
#include "series/sha256.h"

// What a hash job found: the digest of its bytes, and for a whole file the
// marks it had, unchanged, while it was read (none for a range).
struct HashedBytes {
  Sha256Digest Digest{};
  std::optional<FileMarks> Marks;
};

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
  using WaitingHook = ::WaitingHook;
  std::vector<HashedBytes> Results(const WaitingHook& whileWaiting = {});

 private:
  WorkerPool<HashedBytes> pool_;
};
