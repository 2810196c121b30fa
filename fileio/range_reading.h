#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "fileio/counted_copy.h"
#include "fileio/file_record.h"
#include "fileio/worker_pool.h"

// How a run reads files of a known length: in one stream, front to back,
// or in ranges of RangeLength bytes on Workers workers at once. Measured:
// nothing told whether the device serves several readers at once, so the
// first range is read alone, and the rest on one worker unless it came at
// least at FastReading.
struct RangeReading {
  unsigned Workers = 0;  // none: one stream
  std::uint64_t RangeLength = 8 * 1024 * 1024;
  bool Measured = false;
};
inline constexpr RangeReading OneStream{};

// Bytes a second that no rotational disk and no stick reaches: a device
// that reads faster gains from readers at once.
inline constexpr std::uint64_t FastReading = std::uint64_t{1} << 30;

// Files shorter than this are read in one stream: the pool would cost more
// than it gains.
inline constexpr std::uint64_t RangedLengthAtLeast = 32 * 1024 * 1024;

// How the open records, length bytes each, are read fastest on this
// machine: in ranges on as many workers as the process has processors
// (sched_getaffinity), where the files are regular, at their start, at
// least RangedLengthAtLeast long, and either held by the page cache or on devices
// that are not rotational (measured where the system does not tell); else
// in one stream. Never throws.
RangeReading ReadingThatPays(std::initializer_list<const FileRecord*> files, std::uint64_t length);

// A job over the bytes of one range, from offset, length bytes long.
template <typename Result>
using RangeJob =
    std::function<Result(std::uint64_t offset, std::uint64_t length, const WorkerSpace& space)>;

// Runs job over the ranges of length bytes that reading (not OneStream)
// cuts, each worker with a buffer of bufferSize bytes, and returns their
// results in the order of the ranges. The tally hears the bytes the jobs
// tell done as the caller waits, and stops the run at a stop signal where a
// step ends. Throws the first failure of a job as it was thrown.
template <typename Result>
std::vector<Result> ReadInRanges(const RangeReading& reading, std::uint64_t length,
                                 std::size_t bufferSize, const RangeJob<Result>& job,
                                 ProgressTally& tally) {
  const std::uint64_t ranges = (length + reading.RangeLength - 1) / reading.RangeLength;
  std::vector<Result> results;
  std::uint64_t queued = 0;
  const auto run = [&](unsigned workers, std::uint64_t upTo) {
    WorkerPool<Result> pool(static_cast<unsigned>(std::min<std::uint64_t>(workers, upTo - queued)),
                            bufferSize);
    for (; queued < upTo; ++queued) {
      const std::uint64_t offset = queued * reading.RangeLength;
      pool.Add([&job, offset, part = std::min(reading.RangeLength, length - offset)](
                   const WorkerSpace& space) { return job(offset, part, space); });
    }
    const std::uint64_t before = tally.Done();
    for (Result& found :
         pool.Results([&](std::uint64_t done) { tally.Add(before + done - tally.Done()); })) {
      results.push_back(std::move(found));
    }
    tally.Add(before + pool.DoneBytes() - tally.Done());
  };
  unsigned workers = reading.Workers;
  if (reading.Measured && ranges > 1) {
    const auto started = std::chrono::steady_clock::now();
    run(1, 1);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (static_cast<double>(reading.RangeLength) <
        took.count() * static_cast<double>(FastReading)) {
      workers = 1;
    }
  }
  if (queued < ranges) {
    run(workers, ranges);
  }
  return results;
}
