#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fileio/aligned_buffer.h"
#include "recovery/galois_field.h"

// Recovery slices being made: slice e of them is the sum, over every input
// slice i of the set, of input slice i times its base to the power of e's
// exponent. The slices are added in batches, in any order.
class RecoveryEncoder {
 public:
  // count slices, of the exponents first, first + 1, ...; sliceSize is a
  // multiple of 4. Throws std::bad_alloc.
  RecoveryEncoder(const GaloisField& field, std::uint64_t sliceSize, std::uint32_t first,
                  std::uint32_t count);

  // Adds input slices firstIndex, firstIndex + 1, ..., which lie one every
  // SliceStride bytes in slices (page-aligned), spread over workers
  // threads.
  void Add(std::span<const std::byte> slices, std::uint32_t firstIndex, unsigned workers);

  // The data of recovery slice k (from 0, of exponent first + k).
  std::span<const std::byte> Slice(std::uint32_t k) const;

 private:
  const GaloisField& field_;
  std::uint64_t sliceSize_, stride_;
  std::uint32_t first_, count_;
  PageAlignedBuffer data_;
};

// Where slices lie in memory one after the other: a slice and the gap to
// the next 64-byte boundary, so that every slice starts where the vector
// instructions want it.
std::uint64_t SliceStride(std::uint64_t sliceSize);

// The factors of input slices firstIndex, ... for the exponents: [input *
// exponents.size() + k] for exponent k.
std::vector<std::uint16_t> EncodingFactors(const GaloisField& field, std::uint32_t firstIndex,
                                           std::uint32_t inputs,
                                           std::span<const std::uint32_t> exponents);
