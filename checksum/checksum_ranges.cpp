#include "checksum/checksum_ranges.h"

#include <algorithm>
#include <span>

#include "checksum/byte_total.h"
#include "checksum/checksum_engine.h"
#include "vocabulary/failure.h"

namespace {

// Small enough to stay in a core's own cache between the read and the
// sum, large enough that a system call per buffer costs nothing.
constexpr std::size_t BufferSize = 128 * 1024;

// The plain total of the range's bytes: far below 2^64 for any range, so
// it is reduced once, where the ranges meet.
std::uint64_t TotalOfRange(const FileRecord& file, std::uint64_t offset, std::uint64_t length,
                           const WorkerSpace& space) {
  std::uint64_t total = 0;
  for (std::uint64_t at = offset, end = offset + length;
       at < end && !space.Stop.stop_requested();) {
    const std::size_t got = ReadAt(
        file, space.Buffer.first(std::min<std::uint64_t>(space.Buffer.size(), end - at)), at);
    if (got == 0) {
      throw FileChanged(file.Path());  // it was longer when it was sized
    }
    total += BytesTotal(space.Buffer.first(got));
    space.Done.fetch_add(got, std::memory_order_relaxed);
    at += got;
  }
  return total;
}

}  // namespace

std::uint32_t ChecksumInRanges(const FileRecord& file, std::uint64_t length,
                               const RangeReading& reading, ProgressTally& tally) {
  const RangeJob<std::uint64_t> job = [&](std::uint64_t offset, std::uint64_t part,
                                          const WorkerSpace& space) {
    return TotalOfRange(file, offset, part, space);
  };
  std::uint64_t sum = 0;
  for (const std::uint64_t total : ReadInRanges(reading, length, BufferSize, job, tally)) {
    sum = (sum + total % ChecksumModulus) % ChecksumModulus;
  }
  return static_cast<std::uint32_t>(sum);
}
