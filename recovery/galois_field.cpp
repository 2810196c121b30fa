#include "recovery/galois_field.h"

#include <new>
#include <vector>

namespace {

constexpr std::uint64_t Polynomial = 0x1100B;

}  // namespace

GaloisField::GaloisField() {
  if (gf_init_hard(&field_, 16, GF_MULT_DEFAULT, GF_REGION_DEFAULT, GF_DIVIDE_DEFAULT, Polynomial,
                   0, 0, nullptr, nullptr) == 0) {
    throw std::bad_alloc();
  }
}

GaloisField::~GaloisField() {
  gf_free(&field_, 0);
}

std::uint16_t GaloisField::Multiply(std::uint16_t a, std::uint16_t b) const {
  return static_cast<std::uint16_t>(field_.multiply.w32(&field_, a, b));
}

std::uint16_t GaloisField::Divide(std::uint16_t a, std::uint16_t b) const {
  return static_cast<std::uint16_t>(field_.divide.w32(&field_, a, b));
}

std::uint16_t GaloisField::Power(std::uint16_t base, std::uint32_t exponent) const {
  std::uint16_t result = 1;
  for (; exponent != 0; exponent >>= 1) {
    if ((exponent & 1U) != 0) {
      result = Multiply(result, base);
    }
    base = Multiply(base, base);
  }
  return result;
}

void GaloisField::MultiplyAdd(const std::byte* source, std::byte* target, std::uint16_t factor,
                              std::size_t bytes) const {
  // The library reads the source only, whatever its signature says.
  field_.multiply_region.w32(&field_, const_cast<std::byte*>(source), target, factor,
                             static_cast<int>(bytes), 1);
}

std::uint16_t InputSliceBase(const GaloisField& field, std::uint32_t index) {
  // The exponents are few and asked for in order: a table made once.
  static const auto exponents = [] {
    std::vector<std::uint16_t> table;
    for (std::uint32_t n = 1; table.size() < MaxInputSlices; ++n) {
      if (n % 3 != 0 && n % 5 != 0 && n % 17 != 0 && n % 257 != 0) {
        table.push_back(static_cast<std::uint16_t>(n));
      }
    }
    return table;
  }();
  return field.Power(2, exponents.at(index));
}
