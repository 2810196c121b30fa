#include "compare/compare_ranges.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <span>

#include "vocabulary/failure.h"

namespace {

// Each worker reads both files a half of its buffer at a time: large enough
// that a call costs nothing, small enough that both halves stay in the
// core's own cache for the comparison.
constexpr std::size_t BufferSize = 256 * 1024;

// The lowest first difference the ranges found so far, so that the ranges
// above it stop.
class LowestDifference {
 public:
  void Offer(std::uint64_t at) {
    const std::lock_guard lock(mutex_);
    lowest_ = std::min(lowest_, at);
  }
  bool Below(std::uint64_t offset) {
    const std::lock_guard lock(mutex_);
    return lowest_ < offset;
  }

 private:
  std::mutex mutex_;
  std::uint64_t lowest_ = std::numeric_limits<std::uint64_t>::max();
};

// All of buffer from offset: a file that ends before has changed since it
// was sized.
void ReadWhole(const FileRecord& file, std::span<std::byte> buffer, std::uint64_t offset) {
  for (std::size_t got = 0; got < buffer.size();) {
    const std::size_t part = ReadAt(file, buffer.subspan(got), offset + got);
    if (part == 0) {
      throw FileChanged(file.Path());
    }
    got += part;
  }
}

std::optional<std::uint64_t> DifferenceInRange(const FileRecord& file1, const FileRecord& file2,
                                               std::uint64_t offset, std::uint64_t length,
                                               const WorkerSpace& space, LowestDifference& lowest) {
  const std::size_t half = space.Buffer.size() / 2;
  const std::span<std::byte> bytes1 = space.Buffer.first(half), bytes2 = space.Buffer.last(half);
  for (std::uint64_t at = offset, end = offset + length; at < end;) {
    if (space.Stop.stop_requested() || lowest.Below(at)) {
      return std::nullopt;
    }
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(half, end - at));
    ReadWhole(file1, bytes1.first(count), at);
    ReadWhole(file2, bytes2.first(count), at);
    if (std::memcmp(bytes1.data(), bytes2.data(), count) != 0) {
      const auto differ = std::mismatch(bytes1.begin(), bytes1.begin() + count, bytes2.begin());
      const std::uint64_t found = at + static_cast<std::uint64_t>(differ.first - bytes1.begin());
      lowest.Offer(found);
      return found;
    }
    space.Done.fetch_add(count, std::memory_order_relaxed);
    at += count;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> FirstDifferenceInRanges(const FileRecord& file1,
                                                     const FileRecord& file2, std::uint64_t length,
                                                     const RangeReading& reading,
                                                     ProgressTally& tally) {
  LowestDifference lowest;
  const RangeJob<std::optional<std::uint64_t>> job = [&](std::uint64_t offset, std::uint64_t part,
                                                         const WorkerSpace& space) {
    return DifferenceInRange(file1, file2, offset, part, space, lowest);
  };
  for (const std::optional<std::uint64_t>& found :
       ReadInRanges(reading, length, BufferSize, job, tally)) {
    if (found) {
      return found;
    }
  }
  return std::nullopt;
}
