#include "recovery/set_repair.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "fileio/aligned_buffer.h"
#include "fileio/counted_copy.h"
#include "fileio/path_names.h"
#include "publish/output_access.h"
#include "publish/output_file.h"
#include "recovery/encoder.h"
#include "recovery/file_checksums.h"
#include "recovery/matrix.h"
#include "vocabulary/failure.h"

namespace {

constexpr std::uint64_t BatchMemory = 32 * 1024 * 1024;

FileRecord Opened(const std::string& path) {
  FileRecord file;
  AssignPath(file, path);
  OpenRegularFile(file);
  return file;
}

// Slice s of a file of the set as its check read it: the part past the
// file's end, or past the length the set gives it, zero.
void ReadSlice(const FileRecord& file, const FileFound& found, const SetFile& expected,
               std::uint64_t sliceSize, std::uint64_t s, std::byte* slot) {
  const std::uint64_t length = std::min(found.Length, expected.Length);
  const std::uint64_t at = s * sliceSize;
  const std::uint64_t bytes = at < length ? std::min(sliceSize, length - at) : 0;
  ReadAllAt(file, {slot, bytes}, at);
  std::memset(slot + bytes, 0, sliceSize - bytes);
}

// A slice of the set: its file, and its place there.
struct SetSlice {
  std::size_t File;
  std::uint64_t Slice;
};

// The lost slices of a set, rebuilt in passes of as many as the memory
// holds: lost slice j is the sum, over r, of row j of the inverse times
// (recovery slice r plus every intact slice times its base to the power of
// exponent r); each pass reads the intact slices once.
class Rebuilding {
 public:
  Rebuilding(const RecoverySetRead& read, const SetCheck& check, std::vector<SetSlice> slices,
             std::vector<std::uint32_t> lost, std::vector<std::uint32_t> exponents,
             FieldMatrix inverse, unsigned workers, const std::function<void()>& whileWorking,
             std::uint64_t memory)
      : read_(read),
        check_(check),
        slices_(std::move(slices)),
        lost_(std::move(lost)),
        exponents_(std::move(exponents)),
        inverse_(std::move(inverse)),
        workers_(workers),
        whileWorking_(whileWorking),
        perPass_(
            std::clamp<std::uint64_t>(memory / SliceStride(read.Set.SliceSize), 1, lost_.size())) {
    std::vector<bool> isLost(slices_.size());
    for (const std::uint32_t index : lost_) {
      isLost[index] = true;
    }
    for (std::uint32_t index = 0; index < slices_.size(); ++index) {
      if (!isLost[index]) {
        intact_.push_back(index);
      }
    }
  }

  // Lost slice k, in the order of the set; asked for in that order.
  std::span<const std::byte> Lost(std::size_t k) {
    if (!pass_ || k >= first_ + perPass_) {
      pass_.reset();
      first_ = k;
      const std::size_t count = std::min<std::size_t>(perPass_, lost_.size() - k);
      // One lost slice needs no more of the intact ones than the sum the
      // check made of all it read.
      if (lost_.size() == 1 && check_.ReadSum && check_.SumExponent == exponents_[0]) {
        RebuildFromReadSum();
      } else {
        RebuildPass(count);
      }
    }
    return pass_->Slice(static_cast<std::uint32_t>(k - first_));
  }

 private:
  InputSlice SliceOfSet(std::uint32_t key, std::uint32_t index) const {
    return {key, [this, index](std::span<std::byte> slot) {
              const SetSlice& at = slices_[index];
              const FileFound& found = check_.Files[at.File];
              FileRecord file = Opened(found.Path);
              ReadSlice(file, found, read_.Set.Files[at.File], read_.Set.SliceSize, at.Slice,
                        slot.data());
              CloseFile(file);
            }};
  }

  InputSlice RecoverySlice(std::uint32_t key, std::uint32_t exponent) const {
    return {key, [this, exponent](std::span<std::byte> slot) {
              const RecoverySliceAt& at = read_.Recovery.at(exponent);
              FileRecord file = Opened(at.Path);
              ReadAllAt(file, slot.first(read_.Set.SliceSize), at.Offset);
              CloseFile(file);
            }};
  }

  void RebuildPass(std::size_t count) {
    const std::size_t n = lost_.size();
    // The pass's rows of the inverse, column by column.
    const std::size_t width = RowWidth(count);
    columns_.assign(n * width, 0);
    sum_.assign(width, 0);
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t j = 0; j < count; ++j) {
        columns_[r * width + j] = inverse_.Entries[(first_ + j) * n + r];
      }
    }
    const auto intact = static_cast<std::uint32_t>(intact_.size());
    // The encoder keeps its factors as long as the pass: they use this
    // object's own members alone.
    const InputFactors factors = [this, n, count, width, intact](std::uint32_t key,
                                                                 std::span<std::uint16_t> out) {
      if (key >= intact) {
        std::copy_n(columns_.begin() + (key - intact) * width, count, out.begin());
        return;
      }
      // Each lost slice's factor of this intact slice: its row of the
      // inverse times the slice's base to the power of every exponent.
      std::ranges::fill(sum_, 0);
      const std::uint16_t base = InputSliceBase(field_, intact_[key]);
      std::uint16_t power = 0;
      for (std::size_t r = 0; r < n; ++r) {
        power = r > 0 && exponents_[r] == exponents_[r - 1] + 1 ? field_.Multiply(power, base)
                                                                : field_.Power(base, exponents_[r]);
        AddMultiple(field_, columns_.data() + r * width, sum_.data(), power, width);
      }
      std::copy_n(sum_.begin(), count, out.begin());
    };
    std::vector<InputSlice> inputs;
    for (std::uint32_t key = 0; key < intact; ++key) {
      inputs.push_back(SliceOfSet(key, intact_[key]));
    }
    for (std::uint32_t r = 0; r < n; ++r) {
      inputs.push_back(RecoverySlice(intact + r, exponents_[r]));
    }
    pass_.emplace(field_, read_.Set.SliceSize, static_cast<std::uint32_t>(count), factors);
    EncodeInputs(*pass_, read_.Set.SliceSize, inputs, BatchMemory, workers_, whileWorking_);
  }

  // The sum of all read, less the lost slice where it was read, plus the
  // recovery slice: the lost slice times its own base's power.
  void RebuildFromReadSum() {
    const std::uint64_t sliceSize = read_.Set.SliceSize;
    const std::uint16_t inverse = inverse_.Entries[0];
    const SetSlice& at = slices_[lost_[0]];
    const bool wasRead = check_.Files[at.File].Found != FileFound::State::Missing &&
                         at.Slice * sliceSize < std::min(check_.Files[at.File].Length,
                                                         read_.Set.Files[at.File].Length);
    std::vector<InputSlice> inputs{{0,
                                    [&](std::span<std::byte> slot) {
                                      std::memcpy(slot.data(), check_.ReadSum.get(), sliceSize);
                                    }},
                                   RecoverySlice(1, exponents_[0])};
    if (wasRead) {
      inputs.push_back(SliceOfSet(2, lost_[0]));
    }
    const InputFactors factors = [this, inverse](std::uint32_t key, std::span<std::uint16_t> out) {
      out[0] = key < 2 ? inverse
                       : field_.Multiply(inverse, field_.Power(InputSliceBase(field_, lost_[0]),
                                                               exponents_[0]));
    };
    pass_.emplace(field_, sliceSize, 1, factors);
    EncodeInputs(*pass_, sliceSize, inputs, BatchMemory, workers_, whileWorking_);
  }

  const GaloisField field_;
  const RecoverySetRead& read_;
  const SetCheck& check_;
  std::vector<SetSlice> slices_;
  std::vector<std::uint32_t> lost_, exponents_, intact_;
  FieldMatrix inverse_;
  unsigned workers_;
  const std::function<void()>& whileWorking_;
  std::uint64_t perPass_;
  std::optional<RecoveryEncoder> pass_;
  std::size_t first_ = 0;  // the lost slice that the pass begins with
  // The pass's rows of the inverse, column by column, and a sum of them.
  std::vector<std::uint16_t> columns_, sum_;
};

// The access of the files that a repaired one is made of: the set's files
// that are there, and the recovery files.
OutputAccess AccessOf(const RecoverySetRead& read, const SetCheck& check) {
  std::optional<OutputAccess> access;
  const auto narrow = [&](const std::string& path) {
    const FileRecord file = Opened(path);
    if (access) {
      access->NarrowTo(file);
    } else {
      access = OutputAccess::Of(file);
    }
  };
  for (const auto& [exponent, slice] : read.Recovery) {
    if (!access || slice.Path != read.Recovery.begin()->second.Path) {
      narrow(slice.Path);
    }
  }
  for (const FileFound& found : check.Files) {
    if (found.Found != FileFound::State::Missing) {
      narrow(found.Path);
    }
  }
  return std::move(*access);
}

}  // namespace

SetRepair RepairSet(const RecoverySetRead& read, const SetCheck& check, ResultFiles& results,
                    unsigned workers, const std::function<void()>& whileWorking,
                    std::uint64_t rebuildMemory) {
  SetRepair repair;
  std::vector<SetSlice> slices;
  std::vector<std::uint32_t> lost;
  for (std::size_t k = 0; k < check.Files.size(); ++k) {
    const FileFound& found = check.Files[k];
    for (std::uint64_t s = 0; s < found.SliceIntact.size(); ++s) {
      if (!found.SliceIntact[s]) {
        lost.push_back(static_cast<std::uint32_t>(slices.size()));
      }
      slices.push_back({k, s});
    }
  }
  if (lost.size() > read.Recovery.size()) {
    repair.Result = SetRepair::Outcome::TooFew;
    repair.Lacking = lost.size() - read.Recovery.size();
    return repair;
  }
  const GaloisField field;
  const std::uint64_t sliceSize = read.Set.SliceSize;
  std::vector<std::uint32_t> exponents;
  for (auto slice = read.Recovery.begin(); exponents.size() < lost.size(); ++slice) {
    exponents.push_back(slice->first);
  }
  FieldMatrix matrix{lost.size(), {}};
  for (const std::uint32_t exponent : exponents) {
    for (const std::uint32_t index : lost) {
      matrix.Entries.push_back(field.Power(InputSliceBase(field, index), exponent));
    }
  }
  // Let go of as it is inverted: the rebuilding holds the inverse alone.
  std::optional<FieldMatrix> inverse = Inverse(field, std::move(matrix), workers);
  if (!inverse) {
    repair.Result = SetRepair::Outcome::Undetermined;
    return repair;
  }
  Rebuilding rebuilding(read, check, std::move(slices), lost, std::move(exponents),
                        std::move(*inverse), workers, whileWorking, rebuildMemory);
  const OutputAccess access = AccessOf(read, check);
  const PageAlignedBuffer slice = NewPageAlignedBuffer(SliceStride(sliceSize));
  std::size_t lostAt = 0;
  for (std::size_t k = 0; k < check.Files.size(); ++k) {
    const FileFound& found = check.Files[k];
    const SetFile& expected = read.Set.Files[k];
    if (found.Found == FileFound::State::Whole) {
      continue;
    }
    std::optional<FileRecord> old;
    if (found.Found == FileFound::State::Damaged) {
      old = Opened(found.Path);
    }
    FileRecord result;
    AssignPath(result, found.Path);
    if (results.Begin(result, access) == OutputObstacle::NoRoom) {
      throw IoFailure::FromErrno(ENOSPC, found.Path);
    }
    const ProgressHook noProgress;
    ProgressTally tally(noProgress, 0);
    for (std::uint64_t s = 0; s < expected.Slices.size();) {
      const std::uint64_t at = s * sliceSize;
      if (found.SliceIntact[s]) {
        // A run of intact slices is copied as the join copies a piece: in
        // the kernel, or by sharing blocks where the file system can.
        const std::uint64_t end =
            std::ranges::find(found.SliceIntact.begin() + static_cast<std::ptrdiff_t>(s),
                              found.SliceIntact.end(), false) -
            found.SliceIntact.begin();
        const std::uint64_t bytes = std::min(end * sliceSize, expected.Length) - at;
        const CopyOutcome copied = CopyCounted(*old, result, bytes, tally);
        if (copied.end == CopyEnd::TargetFull) {
          throw IoFailure::FromErrno(ENOSPC, found.Path);
        }
        if (copied.end == CopyEnd::SourceEnded) {
          throw FileChanged(found.Path);
        }
        s = end;
        continue;
      }
      const std::span<const std::byte> rebuilt = rebuilding.Lost(lostAt++);
      if (Md5Of(rebuilt) != expected.Slices[s].Md5 ||
          Crc32Of(rebuilt) != expected.Slices[s].Crc32) {
        throw Failure("the rebuilt slices of " + FileNameOf(found.Path) +
                      " do not match their checks");
      }
      const std::uint64_t bytes = std::min(sliceSize, expected.Length - at);
      if (WriteBlock(result, rebuilt.data(), bytes) != bytes) {
        throw IoFailure::FromErrno(ENOSPC, found.Path);
      }
      // The damaged bytes are passed over, to the next slice.
      if (old && ReadBlock(*old, slice.get(), sliceSize) == 0) {
        CloseFile(*old);
        old.reset();
      }
      ++s;
    }
    if (old) {
      RequireUnchanged(*old);
      CloseFile(*old);
    }
    results.Complete(result, Naming::Replacing);
    repair.Repaired.push_back(FileNameOf(found.Path));
    whileWorking();
  }
  return repair;
}
