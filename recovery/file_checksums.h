#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>

#include "fileio/file_record.h"
#include "recovery/packets.h"

// The checks of length bytes of a file from offset, read at their positions
// through buffer in one pass: the MD5 of them all and of their first 16
// KiB, and each slice's MD5 and CRC-32. A file that ends before them has
// changed: FileChanged. Stops early, with what it has, once stop is asked.
// With SlicesMd5 alone, the rest is left zero: the slices' MD5s alone tell
// a slice that is whole, at a third of the work. heard, if any, is given
// the bytes as they are read, with their position in their slice.
enum class ChecksMade { All, SlicesMd5 };
using BytesHeard = std::function<void(std::span<const std::byte> bytes, std::uint64_t inSlice)>;
struct FileChecks {
  Md5Digest Md5{};
  Md5Digest Md5First16k{};
  std::vector<SliceChecksum> Slices;
};
FileChecks ChecksOf(const FileRecord& file, std::uint64_t offset, std::uint64_t length,
                    std::uint64_t sliceSize, std::span<std::byte> buffer,
                    const std::stop_token& stop = {}, ChecksMade made = ChecksMade::All,
                    const BytesHeard& heard = {});

// A buffer size that ChecksOf reads well with.
inline constexpr std::size_t ChecksBufferSize = 256 * 1024;

// Reads all of buffer from offset; a file that ends first has changed:
// FileChanged.
void ReadAllAt(const FileRecord& file, std::span<std::byte> buffer, std::uint64_t offset);

// The MD5 of the first 16 KiB of those bytes, or all of them when fewer.
Md5Digest First16kMd5Of(const FileRecord& file, std::uint64_t offset, std::uint64_t length);
