#include "series/hash_pool.h"

#include <algorithm>
#include <utility>

#include "fileio/descriptors.h"
#include "recovery/crypto_library.h"
#include "vocabulary/failure.h"

namespace {

// Small enough to stay in a core's own cache between the read and the
// hash, large enough that a system call per buffer costs nothing.
constexpr std::size_t BufferSize = 128 * 1024;
// What the workers leave free under the descriptor limit, each holding at
// most the file it hashes: what the run opens while they work (a piece, a
// result, a lock), with room to spare.
constexpr std::size_t KeptFree = 6;

// How many of the wanted workers the descriptor limit lets start. The
// crypto library is opened first, while the descriptors it needs for a
// moment are surely free.
unsigned WorkersFor(unsigned wanted) {
  Crypto();
  return static_cast<unsigned>(SpareDescriptors(KeptFree, std::max(1U, wanted)));
}

HashedBytes HashRange(const FileRecord& file, std::uint64_t offset, std::uint64_t length,
                      const WorkerSpace& space) {
  Sha256 hash;
  for (std::uint64_t left = length; left > 0 && !space.Stop.stop_requested();) {
    const std::size_t got = ReadAt(
        file, space.Buffer.first(std::min<std::uint64_t>(left, space.Buffer.size())), offset);
    if (got == 0) {
      throw FileChanged(file.Path());  // it was longer when the range was given
    }
    hash.Add(space.Buffer.first(got));
    space.Done.fetch_add(got, std::memory_order_relaxed);
    offset += got;
    left -= got;
  }
  return {hash.Finish(), {}};
}

HashedBytes HashWholeFile(const std::string& path, const WorkerSpace& space) {
  FileRecord file;
  AssignPath(file, path);
  OpenRegularFile(file);
  Sha256 hash;
  for (std::uint64_t offset = 0; !space.Stop.stop_requested();) {
    const std::size_t got = ReadAt(file, space.Buffer, offset);
    if (got == 0) {
      break;
    }
    hash.Add(space.Buffer.first(got));
    space.Done.fetch_add(got, std::memory_order_relaxed);
    offset += got;
  }
  RequireUnchanged(file);
  return {hash.Finish(), MarksWhenOpened(file)};
}

}  // namespace

HashPool::SharedFile HashPool::Share(const FileRecord& record) {
  return std::make_shared<const FileRecord>(SecondRecordOf(record));
}

HashPool::HashPool(unsigned workers) : pool_(WorkersFor(workers), BufferSize) {}

void HashPool::AddRange(SharedFile file, std::uint64_t offset, std::uint64_t length) {
  pool_.Add([file = std::move(file), offset, length](const WorkerSpace& space) {
    return HashRange(*file, offset, length, space);
  });
}

void HashPool::AddFile(const std::string& path) {
  pool_.Add([path](const WorkerSpace& space) { return HashWholeFile(path, space); });
}

std::vector<HashedBytes> HashPool::Results(const WaitingHook& whileWaiting) {
  return pool_.Results(whileWaiting);
}
