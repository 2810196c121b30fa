#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The ways of adding up bytes that a processor may offer.
enum class Summing { Plain, Sse2, Avx2 };

// Whether this processor offers the way.
bool Offers(Summing way);

// The widest way this processor offers.
Summing WidestSumming();

// The plain total of the bytes' values, added up the given way, which the
// processor must offer. Any length of bytes stays far below 2^64, so the
// caller reduces it once, not every byte.
std::uint64_t BytesTotal(std::span<const std::byte> bytes, Summing way = WidestSumming());
