#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "fileio/aligned_buffer.h"
#include "recovery/galois_field.h"

// What the inputs are multiplied by: factors[k] for output slice k, of
// the input that index names, is written for every output slice.
using InputFactors = std::function<void(std::uint32_t index, std::span<std::uint16_t> factors)>;

// Sums of input slices, each times a factor of its own for each sum, made
// of input slices added in batches, in any order: the recovery slices of a
// set, or the lost slices of one rebuilt.
class RecoveryEncoder {
 public:
  // count slices, all zero, of sliceSize bytes (a multiple of 4). Throws
  // std::bad_alloc.
  RecoveryEncoder(const GaloisField& field, std::uint64_t sliceSize, std::uint32_t count,
                  InputFactors factors);

  // Adds the input slices of these indices, which lie one every SliceStride
  // bytes in slices (page-aligned), spread over workers threads.
  void Add(std::span<const std::byte> slices, std::span<const std::uint32_t> indices,
           unsigned workers);

  // The data of slice k.
  std::span<std::byte> Slice(std::uint32_t k) const;

 private:
  const GaloisField& field_;
  std::uint64_t sliceSize_, stride_;
  std::uint32_t count_;
  InputFactors factors_;
  PageAlignedBuffer data_;
};

// The factors of recovery slices: input slice index times its base to the
// power of each exponent.
InputFactors PowersOfBases(const GaloisField& field, std::vector<std::uint32_t> exponents);

// Where slices lie in memory one after the other: a slice and the gap to
// the next 64-byte boundary, so that every slice starts where the vector
// instructions want it.
std::uint64_t SliceStride(std::uint64_t sliceSize);

// The exponents first, first + 1, ..., count of them.
std::vector<std::uint32_t> ExponentsFrom(std::uint32_t first, std::uint32_t count);

// An input slice to add: the index its factors are asked for by, and how
// its bytes are read into a slot of the slice size (the part past a file's
// end zero).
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
