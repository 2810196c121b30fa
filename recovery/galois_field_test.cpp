#include "recovery/galois_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fileio/aligned_buffer.h"

namespace {

TEST(GaloisField, ReducesByItsPolynomialAndTwoGeneratesEveryElement) {
  const GaloisField field;
  EXPECT_EQ(field.Multiply(0x8000, 2), 0x100B);
  std::vector<bool> seen(65536);
  std::uint16_t power = 1;
  for (int k = 0; k < 65535; ++k) {
    ASSERT_FALSE(seen[power]) << "2^" << k << " came before";
    seen[power] = true;
    power = field.Multiply(power, 2);
  }
  EXPECT_EQ(power, 1);
  EXPECT_EQ(field.Divide(field.Multiply(0x1234, 0xBEEF), 0xBEEF), 0x1234);
  EXPECT_EQ(field.Power(2, 16), 0x100B);
}

TEST(GaloisField, InputBasesSkipExponentsThatShareAFactorWithTheOrder) {
  const GaloisField field;
  // Exponents 1, 2, 4, 7, 8, 11, 13, 14, 16, 19: no multiple of 3, 5, 17.
  const std::vector<std::uint32_t> exponents{1, 2, 4, 7, 8, 11, 13, 14, 16, 19};
  for (std::uint32_t k = 0; k < exponents.size(); ++k) {
    EXPECT_EQ(InputSliceBase(field, k), field.Power(2, exponents[k])) << k;
  }
  // Every base differs from every other, so that any slices can be rebuilt.
  std::vector<bool> bases(65536);
  for (std::uint32_t k = 0; k < MaxInputSlices; ++k) {
    const std::uint16_t base = InputSliceBase(field, k);
    ASSERT_FALSE(bases[base]) << k;
    bases[base] = true;
  }
}

TEST(GaloisField, RegionsAreLittleEndianWordsMultipliedOneByOne) {
  const GaloisField field;
  std::mt19937 random(7);
  for (const std::size_t bytes : {2UL, 30UL, 64UL, 4098UL, 100000UL}) {
    const PageAlignedBuffer source = NewPageAlignedBuffer(bytes);
    const PageAlignedBuffer target = NewPageAlignedBuffer(bytes);
    for (std::size_t k = 0; k < bytes; ++k) {
      source[k] = static_cast<std::byte>(random());
      target[k] = static_cast<std::byte>(random());
    }
    std::vector<std::byte> before(target.get(), target.get() + bytes);
    const std::uint16_t factor = 0xA55A;
    field.MultiplyAdd(source.get(), target.get(), factor, bytes);
    for (std::size_t k = 0; k < bytes; k += 2) {
      const auto word = [](const std::byte* at) {
        return static_cast<std::uint16_t>(std::to_integer<unsigned>(at[0]) |
                                          std::to_integer<unsigned>(at[1]) << 8);
      };
      ASSERT_EQ(word(target.get() + k),
                word(before.data() + k) ^ field.Multiply(word(source.get() + k), factor))
          << bytes << " bytes, at " << k;
    }
  }
}

}  // namespace
