#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The largest piece the split engine takes: 4 GiB less 1 KiB.
inline constexpr std::uint32_t LargestPieceKiB = 4 * 1024 * 1024 - 1;

// A piece size as a person gives it, with the units GNU split takes, but a
// bare number is KiB (the windows' unit), not bytes: K, k, KiB and kiB are
// 1024 bytes, KB and kB 1000, and likewise M, MB, MiB, G, GB, GiB in either
// case of the letter; decimals are allowed. It must come to a whole number
// of KiB from 1 to LargestPieceKiB.
struct PieceSize {
  std::optional<std::uint32_t> KiB;
  std::string Refusal;  // when there is no KiB: why, naming the text and the sizes near it
};

PieceSize ReadPieceSize(std::string_view text);
