#pragma once

#include <cstddef>
#include <cstdint>

// A C library whose header does not say so.
extern "C" {
#include <gf_complete.h>
}

// Arithmetic in GF(2^16) over the polynomial x^16 + x^12 + x^3 + x + 1
// (0x1100B), whose element 2 generates the field: the field of the recovery
// data. Regions are little-endian 16-bit words, as the files hold them, and
// are worked on with the processor's vector instructions.
class GaloisField {
 public:
  // Throws std::bad_alloc when the library cannot set up its tables.
  GaloisField();
  ~GaloisField();
  GaloisField(const GaloisField&) = delete;
  GaloisField& operator=(const GaloisField&) = delete;

  std::uint16_t Multiply(std::uint16_t a, std::uint16_t b) const;
  // b is not 0.
  std::uint16_t Divide(std::uint16_t a, std::uint16_t b) const;
  std::uint16_t Power(std::uint16_t base, std::uint32_t exponent) const;

  // target += factor * source, word by word, over bytes bytes (even; at
  // most 2^31 - 1). The two regions lie alike on 16-byte boundaries.
  void MultiplyAdd(const std::byte* source, std::byte* target, std::uint16_t factor,
                   std::size_t bytes) const;

 private:
  // The library's calls take the field as a mutable pointer, but change
  // nothing in it once set up.
  mutable gf_t field_{};
};

// The base of input slice index (0, 1, ... over every slice of the set, in
// the order of the set's files): 2 to the power of the index-th exponent
// from 1 that is no multiple of 3, 5, 17 or 257, so that every base has the
// field's full order. index is below MaxInputSlices.
inline constexpr std::uint32_t MaxInputSlices = 32768;
std::uint16_t InputSliceBase(const GaloisField& field, std::uint32_t index);
