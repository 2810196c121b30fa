#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "recovery/checksums.h"

// The packets of a recovery set, as its files hold them: a 64-byte header
// (magic, length, the MD5 of what follows the hash, the set's id, the type),
// then the body, all little-endian and in multiples of 4 bytes.

using PacketType = std::array<std::uint8_t, 16>;
inline constexpr std::size_t PacketHeaderBytes = 64;

// The checks of one slice of a file: its MD5 and CRC-32, the slice's tail
// past the file's end taken as zeros.
struct SliceChecksum {
  Md5Digest Md5{};
  std::uint32_t Crc32 = 0;
};

// A file of the set and what checks it.
struct SetFile {
  std::string Name;  // without a directory
  std::uint64_t Length = 0;
  Md5Digest Md5{};          // of the whole file
  Md5Digest Md5First16k{};  // of its first 16 KiB, or all of it when shorter
  std::vector<SliceChecksum> Slices;
  Md5Digest Id{};  // FileIdOf, once known
};

// What the set covers: the slice size (a multiple of 4) and its files, in
// the order of their ids, which is the order of their slices in the
// recovery data.
struct SetDescription {
  std::uint64_t SliceSize = 0;
  std::vector<SetFile> Files;
};

// The bytes of the file that count towards the MD5 of its first 16 KiB.
inline constexpr std::uint64_t First16k = 16 * 1024;

// The slices of a file of that length.
std::uint64_t SlicesOf(std::uint64_t length, std::uint64_t sliceSize);

// Gives each file its id (the MD5 of its first 16 KiB's MD5, its length
// and its name) and puts the files in the order of their ids.
void OrderFiles(SetDescription& set);

// The set's id: the MD5 of its main packet's body.
Md5Digest SetIdOf(const SetDescription& set);

// The packets that every file of the set holds: the main packet, then each
// file's description and slice checksums.
std::vector<std::byte> CriticalPackets(const SetDescription& set);

// The packet that names the program that made the set.
std::vector<std::byte> CreatorPacket(const Md5Digest& setId);

// The header and exponent of a recovery slice packet whose data are these
// bytes; the data follow them in the file.
std::vector<std::byte> RecoverySliceHead(const Md5Digest& setId, std::uint32_t exponent,
                                         std::span<const std::byte> data);
