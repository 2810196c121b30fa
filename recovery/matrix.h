#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "recovery/galois_field.h"

// A square matrix over GF(2^16), row by row.
struct FieldMatrix {
  std::size_t Size = 0;
  std::vector<std::uint16_t> Entries;  // [row * Size + column]
};

// Entries enough for count in whole 16-byte blocks: rows of such widths lie
// alike for the region arithmetic, which takes a row's sums at vector
// speed, and a region may start at any block of a row.
std::size_t RowWidth(std::size_t count);

// Adds the entries of from, each times factor, to those of to: entries of
// rows of RowWidth, from one block of them on.
void AddMultiple(const GaloisField& field, const std::uint16_t* from, std::uint16_t* to,
                 std::uint16_t factor, std::size_t entries);

// The inverse, by Gauss-Jordan elimination on up to workers threads;
// nothing for a singular matrix. The matrix given is let go of as soon as
// it is read. Throws Interrupted at a stop signal.
std::optional<FieldMatrix> Inverse(const GaloisField& field, FieldMatrix matrix, unsigned workers);
