#include "recovery/set_repair.h"

#include <algorithm>
#include <cstring>

#include "fileio/aligned_buffer.h"
#include "fileio/path_names.h"
#include "publish/output_access.h"
#include "publish/output_file.h"
#include "recovery/encoder.h"
#include "recovery/file_checksums.h"
#include "recovery/matrix.h"
#include "recovery/parallel_tasks.h"
#include "vocabulary/failure.h"

namespace {

constexpr std::uint64_t BatchMemory = 32 * 1024 * 1024;
// The part of a lost slice that one worker rebuilds at a time.
constexpr std::uint64_t RebuildStretch = 64 * 1024;

// Slice s of a file on the disk, the part past its end zero.
void ReadSlice(const FileRecord& file, std::uint64_t length, std::uint64_t sliceSize,
               std::uint64_t s, std::byte* slot) {
  const std::uint64_t at = s * sliceSize;
  const std::uint64_t bytes = at < length ? std::min(sliceSize, length - at) : 0;
  ReadAllAt(file, {slot, bytes}, at);
  std::memset(slot + bytes, 0, sliceSize - bytes);
}

FileRecord Opened(const std::string& path) {
  FileRecord file;
  AssignPath(file, path);
  OpenRegularFile(file);
  return file;
}

// The intact input slices times their bases to the exponents' powers, and
// the recovery slices added: what the lost slices times their own make.
void EncodeIntact(RecoveryEncoder& encoder, const RecoverySetRead& read, const SetCheck& check,
                  unsigned workers, const std::function<void()>& whileWorking) {
  const std::uint64_t sliceSize = read.Set.SliceSize;
  std::vector<InputSlice> inputs;
  std::uint32_t index = 0;
  for (const FileFound& found : check.Files) {
    for (std::uint64_t s = 0; s < found.SliceIntact.size(); ++s, ++index) {
      if (found.SliceIntact[s]) {
        inputs.push_back({index, [&found, sliceSize, s](std::span<std::byte> slot) {
                            FileRecord file = Opened(found.Path);
                            ReadSlice(file, found.Length, sliceSize, s, slot.data());
                            CloseFile(file);
                          }});
      }
    }
  }
  EncodeInputs(encoder, sliceSize, inputs, BatchMemory, workers, whileWorking);
}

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
                    unsigned workers, const std::function<void()>& whileWorking) {
  SetRepair repair;
  std::vector<std::uint32_t> lost;
  for (std::uint32_t index = 0; const FileFound& found : check.Files) {
    for (const bool intact : found.SliceIntact) {
      if (!intact) {
        lost.push_back(index);
      }
      ++index;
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
  const std::optional<FieldMatrix> inverse = Inverse(field, std::move(matrix));
  if (!inverse) {
    repair.Result = SetRepair::Outcome::Undetermined;
    return repair;
  }
  RecoveryEncoder sums(field, sliceSize, exponents);
  if (!lost.empty()) {
    EncodeIntact(sums, read, check, workers, whileWorking);
  }
  {
    const PageAlignedBuffer data = NewPageAlignedBuffer(SliceStride(sliceSize));
    for (std::uint32_t k = 0; k < exponents.size(); ++k) {
      const RecoverySliceAt& at = read.Recovery.at(exponents[k]);
      FileRecord file = Opened(at.Path);
      ReadAllAt(file, {data.get(), sliceSize}, at.Offset);
      CloseFile(file);
      field.MultiplyAdd(data.get(), sums.Slice(k).data(), 1, sliceSize);
    }
  }
  const OutputAccess access = AccessOf(read, check);
  const PageAlignedBuffer slice = NewPageAlignedBuffer(SliceStride(sliceSize));
  std::uint32_t index = 0;
  std::size_t lostAt = 0;
  for (std::size_t k = 0; k < check.Files.size(); ++k) {
    const FileFound& found = check.Files[k];
    const SetFile& expected = read.Set.Files[k];
    if (found.Found == FileFound::State::Whole) {
      index += static_cast<std::uint32_t>(expected.Slices.size());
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
    for (std::uint64_t s = 0; s < expected.Slices.size(); ++s, ++index) {
      if (found.SliceIntact[s]) {
        ReadSlice(*old, found.Length, sliceSize, s, slice.get());
      } else {
        // The lost slice: its row of the inverse times the sums, stretch by
        // stretch on the workers.
        const std::uint16_t* row = inverse->Entries.data() + lostAt * inverse->Size;
        const std::uint64_t stretches = (sliceSize + RebuildStretch - 1) / RebuildStretch;
        RunTasks(stretches, workers, [&](std::size_t task) {
          const std::uint64_t offset = task * RebuildStretch;
          const std::uint64_t bytes = std::min(RebuildStretch, sliceSize - offset);
          std::memset(slice.get() + offset, 0, bytes);
          for (std::size_t r = 0; r < exponents.size(); ++r) {
            if (row[r] != 0) {
              field.MultiplyAdd(sums.Slice(static_cast<std::uint32_t>(r)).data() + offset,
                                slice.get() + offset, row[r], bytes);
            }
          }
        });
        ++lostAt;
        const std::span<const std::byte> rebuilt(slice.get(), sliceSize);
        if (Md5Of(rebuilt) != expected.Slices[s].Md5 ||
            Crc32Of(rebuilt) != expected.Slices[s].Crc32) {
          throw Failure("the rebuilt slices of " + FileNameOf(found.Path) +
                        " do not match their checks");
        }
      }
      const std::uint64_t bytes = std::min(sliceSize, expected.Length - s * sliceSize);
      if (WriteBlock(result, slice.get(), bytes) != bytes) {
        throw IoFailure::FromErrno(ENOSPC, found.Path);
      }
    }
    if (old) {
      CloseFile(*old);
    }
    results.Complete(result, Naming::Replacing);
    repair.Repaired.push_back(FileNameOf(found.Path));
    whileWorking();
  }
  return repair;
}
