#pragma once

// The comparison of two files in ranges on workers at once. For compare/
// alone.

#include <cstdint>
#include <optional>

#include "fileio/counted_copy.h"
#include "fileio/file_record.h"
#include "fileio/range_reading.h"

// The offset of the first byte at which the first length bytes of the open
// records differ, nothing when they are equal, read in ranges as reading
// (not OneStream) says: the lowest of the ranges' first differences. A
// range above a difference found is not read on. The tally hears the bytes
// of one file compared. Throws FileChanged naming a file that ends before
// length, IoFailure naming the file a read failed on, and Interrupted
// through the tally.
std::optional<std::uint64_t> FirstDifferenceInRanges(const FileRecord& file1,
                                                     const FileRecord& file2, std::uint64_t length,
                                                     const RangeReading& reading,
                                                     ProgressTally& tally);
