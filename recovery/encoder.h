#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "fileio/aligned_buffer.h"
#include "recovery/galois_field.h"

// Recovery slices being made: the slice of exponent e is the sum, over
// every input slice i of the set, of input slice i times its base to the
// power of e. The input slices are added in batches, in any order.
class RecoveryEncoder {
 public:
  // A slice for each of the exponents, all zero; sliceSize is a multiple of
  // 4. Throws std::bad_alloc.
  RecoveryEncoder(const GaloisField& field, std::uint64_t sliceSize,
                  std::vector<std::uint32_t> exponents);

  // Adds the input slices of these indices, which lie one every SliceStride
  // bytes in slices (page-aligned), spread over workers threads.
  void Add(std::span<const std::byte> slices, std::span<const std::uint32_t> indices,
           unsigned workers);

  // The data of slice k, of exponents[k].
  std::span<std::byte> Slice(std::uint32_t k) const;

 private:
  const GaloisField& field_;
  std::uint64_t sliceSize_, stride_;
  std::vector<std::uint32_t> exponents_;
  PageAlignedBuffer data_;
};

// Where slices lie in memory one after the other: a slice and the gap to
// the next 64-byte boundary, so that every slice starts where the vector
// instructions want it.
std::uint64_t SliceStride(std::uint64_t sliceSize);

// The exponents first, first + 1, ..., count of them.
std::vector<std::uint32_t> ExponentsFrom(std::uint32_t first, std::uint32_t count);

// An input slice to add: its index, and how its bytes are read into a
// slot of the slice size (the part past a file's end zero).
struct InputSlice {
  std::uint32_t Index = 0;
  std::function<void(std::span<std::byte> slot)> Read;
};

// Adds the inputs to the encoder in batches of at most batchMemory bytes,
// each batch read and added on workers threads; whileWorking is called
// after each batch, and what it throws ends the work.
void EncodeInputs(RecoveryEncoder& encoder, std::uint64_t sliceSize,
                  const std::vector<InputSlice>& inputs, std::uint64_t batchMemory,
                  unsigned workers, const std::function<void()>& whileWorking);
