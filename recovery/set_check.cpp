#include "recovery/set_check.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "fileio/aligned_buffer.h"
#include "fileio/counted_copy.h"
#include "fileio/file_record.h"
#include "recovery/encoder.h"
#include "recovery/file_checksums.h"
#include "recovery/parallel_tasks.h"
#include "vocabulary/failure.h"
#include "vocabulary/stop_signals.h"

bool SetCheck::AllWhole() const {
  return std::ranges::all_of(
      Files, [](const FileFound& file) { return file.Found == FileFound::State::Whole; });
}

namespace {

std::optional<std::uint64_t> RegularFileLength(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return std::nullopt;
  }
  const std::uintmax_t length = std::filesystem::file_size(path, error);
  return error ? std::nullopt : std::optional<std::uint64_t>(length);
}

// Sums of slices that workers add to at once: each part is added to a sum
// that no other worker holds meanwhile, and the sums are added up at the
// end. Fewer sums than workers where slices are large.
class SharedSums {
 public:
  SharedSums(const GaloisField& field, std::uint64_t sliceSize, unsigned workers)
      : field_(field), stride_(SliceStride(sliceSize)) {
    const auto count = std::clamp<std::uint64_t>(SumsMemory / stride_, 1, std::max(1U, workers));
    for (std::uint64_t k = 0; k < count; ++k) {
      sums_.push_back(NewPageAlignedBuffer(stride_));
      std::memset(sums_.back().get(), 0, stride_);
      free_.push_back(sums_.back().get());
    }
  }

  // bytes times factor added at inSlice; bytes lie on a 16-byte boundary.
  void Add(std::span<const std::byte> bytes, std::uint64_t inSlice, std::uint16_t factor) {
    std::byte* sum = nullptr;
    {
      std::unique_lock lock(mutex_);
      freed_.wait(lock, [this] { return !free_.empty(); });
      sum = free_.back();
      free_.pop_back();
    }
    const std::size_t even = bytes.size() & ~std::size_t{1};
    field_.MultiplyAdd(bytes.data(), sum + inSlice, factor, even);
    if (even < bytes.size()) {
      // The odd last byte, the low half of its word.
      const std::uint16_t word =
          field_.Multiply(std::to_integer<std::uint16_t>(bytes.back()), factor);
      sum[inSlice + even] ^= static_cast<std::byte>(word & 0xFF);
      sum[inSlice + even + 1] ^= static_cast<std::byte>(word >> 8);
    }
    {
      const std::lock_guard lock(mutex_);
      free_.push_back(sum);
    }
    freed_.notify_one();
  }

  PageAlignedBuffer Total() {
    for (std::size_t k = 1; k < sums_.size(); ++k) {
      field_.MultiplyAdd(sums_[k].get(), sums_[0].get(), 1, stride_);
    }
    return std::move(sums_[0]);
  }

 private:
  static constexpr std::uint64_t SumsMemory = 32 * 1024 * 1024;
  const GaloisField& field_;
  std::uint64_t stride_;
  std::vector<PageAlignedBuffer> sums_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::byte*> free_;
};

}  // namespace

SetCheck CheckSet(const RecoverySetRead& read, const std::string& directory, unsigned workers,
                  const ProgressHook& progress, SliceSum sum) {
  SetCheck check;
  check.RecoverySlices = read.Recovery.size();
  const std::uint64_t sliceSize = read.Set.SliceSize;
  // Every slice on its own, so that a large piece is checked by all the
  // workers: the slices' own checks say all that the file's would.
  struct SliceAt {
    std::size_t File;
    std::uint64_t Slice, Bytes;
    std::uint32_t Index;  // in the set
  };
  std::vector<SliceAt> slices;
  std::uint32_t first = 0;  // the set's index of the file's first slice
  for (const SetFile& expected : read.Set.Files) {
    const std::uint32_t index = first;
    first += static_cast<std::uint32_t>(expected.Slices.size());
    FileFound& found = check.Files.emplace_back();
    found.Path = directory + expected.Name;
    found.SliceIntact.assign(expected.Slices.size(), false);
    const auto length = RegularFileLength(found.Path);
    if (!length) {
      continue;
    }
    found.Found = FileFound::State::Damaged;
    found.Length = *length;
    const std::uint64_t held = std::min(found.Length, expected.Length);
    for (std::uint64_t s = 0; s < expected.Slices.size() && s * sliceSize < held; ++s) {
      slices.push_back({check.Files.size() - 1, s, std::min(sliceSize, held - s * sliceSize),
                        index + static_cast<std::uint32_t>(s)});
    }
  }
  const GaloisField field;
  std::optional<SharedSums> sums;
  if (sum == SliceSum::Kept && !read.Recovery.empty()) {
    check.SumExponent = read.Recovery.begin()->first;
    sums.emplace(field, sliceSize, workers);
  }
  std::vector<char> intact(slices.size());
  std::uint64_t toRead = 0;
  for (const SliceAt& at : slices) {
    toRead += at.Bytes;
  }
  ProgressTally tally(progress, toRead);
  RunTasks(
      slices.size(), workers, ChecksBufferSize,
      [&](std::size_t k, const WorkerSpace& space) {
        const SliceAt& at = slices[k];
        FileRecord file;
        AssignPath(file, check.Files[at.File].Path);
        OpenRegularFile(file);
        const std::uint16_t factor =
            sums ? field.Power(InputSliceBase(field, at.Index), check.SumExponent) : 0;
        const BytesHeard heard = [&](std::span<const std::byte> bytes, std::uint64_t inSlice) {
          if (sums) {
            sums->Add(bytes, inSlice, factor);
          }
          space.Done.fetch_add(bytes.size(), std::memory_order_relaxed);
        };
        const FileChecks checks = ChecksOf(file, at.Slice * sliceSize, at.Bytes, sliceSize,
                                           space.Buffer, {}, ChecksMade::SlicesMd5, heard);
        CloseFile(file);
        const SliceChecksum& expected = read.Set.Files[at.File].Slices[at.Slice];
        intact[k] = checks.Slices.front().Md5 == expected.Md5;
      },
      [&](std::uint64_t done) { tally.Add(done - tally.Done()); });
  // The last bytes may come after the last time the pool was waited on.
  tally.Add(toRead - tally.Done());
  tally.Finish();
  if (sums) {
    check.ReadSum = sums->Total();
  }
  for (std::size_t k = 0; k < slices.size(); ++k) {
    check.Files[slices[k].File].SliceIntact[slices[k].Slice] = intact[k] != 0;
  }
  for (std::size_t k = 0; k < check.Files.size(); ++k) {
    FileFound& found = check.Files[k];
    check.LostSlices += static_cast<std::uint64_t>(std::ranges::count(found.SliceIntact, false));
    if (found.Found == FileFound::State::Missing) {
      continue;
    }
    // A file whose length changed meanwhile was written while it was read.
    if (RegularFileLength(found.Path) != found.Length) {
      throw FileChanged(found.Path);
    }
    if (found.Length == read.Set.Files[k].Length &&
        std::ranges::all_of(found.SliceIntact, [](bool whole) { return whole; })) {
      found.Found = FileFound::State::Whole;
    }
  }
  return check;
}
