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

// The inverse, by Gauss-Jordan elimination on up to workers threads;
// nothing for a singular matrix. The matrix given is let go of as soon as
// it is read. Throws Interrupted at a stop signal.
std::optional<FieldMatrix> Inverse(const GaloisField& field, FieldMatrix matrix, unsigned workers);
