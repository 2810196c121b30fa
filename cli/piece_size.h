#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The largest piece the split engine takes: 4 GiB less 1 KiB.
inline constexpr std::uint32_t LargestPieceKiB = 4 * 1024 * 1024 - 1;

// The piece size that text asks for, in KiB: a number of KiB, or a number
// followed by K, M or G (binary units), decimals allowed, that comes to a
// whole number of KiB from 1 to LargestPieceKiB. Nothing for any other text.
std::optional<std::uint32_t> PieceSizeKiB(std::string_view text);

// Why text is refused as a piece size, naming it.
std::string PieceSizeRefusal(std::string_view text);
