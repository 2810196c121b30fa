#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/aligned_buffer.h"
#include "recovery/set_reading.h"
#include "vocabulary/progress.h"

// What a file of a set is found to be beside its recovery files.
struct FileFound {
  enum class State { Whole, Damaged, Missing };
  State Found = State::Missing;
  std::string Path;
  std::uint64_t Length = 0;       // as it is on the disk
  std::vector<bool> SliceIntact;  // each slice where it should be, as its checks say
};

// The files of a set, in the set's order, as they are on the disk.
struct SetCheck {
  std::vector<FileFound> Files;
  std::uint64_t LostSlices = 0;  // slices not where they should be, in all
  std::uint64_t RecoverySlices = 0;
  // With SliceSum::Kept: the sum of every slice read, whole or not, each
  // times its base to the power of SumExponent, the set's first recovery
  // exponent; a slot of SliceStride bytes. One lost slice is rebuilt from
  // it without reading the intact ones again.
  PageAlignedBuffer ReadSum;
  std::uint32_t SumExponent = 0;

  bool Whole() const { return LostSlices == 0 && AllWhole(); }
  bool Repairable() const { return LostSlices <= RecoverySlices; }

 private:
  bool AllWhole() const;
};

enum class SliceSum { None, Kept };

// Checks every file of the set read, named in directory (ending in "/", or
// empty for the current one), against its checks, spread over workers
// threads. A file that is not there, or no regular file, is missing; one
// cut short keeps the slices it holds whole, and the part of a file past
// its length is none of its slices. progress hears the bytes read of all
// there are to read. Throws IoFailure for a file that cannot be read,
// FileChanged, Interrupted.
SetCheck CheckSet(const RecoverySetRead& read, const std::string& directory, unsigned workers,
                  const ProgressHook& progress = {}, SliceSum sum = SliceSum::None);
