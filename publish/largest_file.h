#pragma once

#include <cstdint>

#include "fileio/file_record.h"

// The first length that FAT32 holds no file of: its files end below 4 GiB.
inline constexpr std::uint64_t FatFileLimit = std::uint64_t{1} << 32;

// False when the file system of the open, empty result shows that it holds
// no file of length, before a byte is written: asked to take the first
// length that FAT32 cannot hold, it refuses (EFBIG) or keeps another (a
// driver that cuts lengths to 32 bits). True where it takes that length, or
// cannot say (a driver that lengthens no file so). The result is left empty.
// A file system that makes no holes writes the zeros of the probe: paid only
// by results of 4 GiB or more. Throws IoFailure when the result cannot be
// emptied again.
bool TakesLength(FileRecord& result, std::uint64_t length);
