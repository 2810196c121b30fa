#pragma once

// The checksum of a file summed in ranges on workers at once. For checksum/
// alone.

#include <cstdint>

#include "fileio/counted_copy.h"
#include "fileio/file_record.h"
#include "fileio/range_reading.h"

// The total of the byte values of the open record's first length bytes,
// modulo ChecksumModulus, read in ranges as reading (not OneStream) says.
// The tally hears the bytes summed. Throws FileChanged when the file ends
// before length, IoFailure naming it, and Interrupted through the tally.
std::uint32_t ChecksumInRanges(const FileRecord& file, std::uint64_t length,
                               const RangeReading& reading, ProgressTally& tally);
