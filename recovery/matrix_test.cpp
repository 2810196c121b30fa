#include "recovery/matrix.h"

#include <gtest/gtest.h>

#include <random>

namespace {

FieldMatrix Product(const GaloisField& field, const FieldMatrix& a, const FieldMatrix& b) {
  const std::size_t n = a.Size;
  FieldMatrix product{n, std::vector<std::uint16_t>(n * n)};
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t c = 0; c < n; ++c) {
        product.Entries[r * n + c] ^= field.Multiply(a.Entries[r * n + k], b.Entries[k * n + c]);
      }
    }
  }
  return product;
}

// The matrix of a repair: lost slices' bases (far apart in the set, so
// that any row order pivots) to the powers of the recovery slices' exponents.
FieldMatrix RepairMatrix(const GaloisField& field, std::size_t n) {
  FieldMatrix matrix{n, {}};
  for (std::size_t exponent = 0; exponent < n; ++exponent) {
    for (std::size_t lost = 0; lost < n; ++lost) {
      const auto index = static_cast<std::uint32_t>(lost * 37 % MaxInputSlices);
      matrix.Entries.push_back(
          field.Power(InputSliceBase(field, index), static_cast<std::uint32_t>(exponent)));
    }
  }
  return matrix;
}

TEST(FieldMatrix, InverseTimesTheMatrixIsTheIdentity) {
  const GaloisField field;
  std::mt19937 random(11);
  FieldMatrix noise{45, {}};
  for (std::size_t k = 0; k < noise.Size * noise.Size; ++k) {
    noise.Entries.push_back(static_cast<std::uint16_t>(random()));
  }
  // Odd sizes, so that rows do not fill whole vector blocks.
  for (const FieldMatrix& matrix : {RepairMatrix(field, 1), RepairMatrix(field, 2),
                                    RepairMatrix(field, 7), RepairMatrix(field, 301), noise}) {
    SCOPED_TRACE(matrix.Size);
    const std::optional<FieldMatrix> inverse = Inverse(field, matrix, 4);
    ASSERT_TRUE(inverse.has_value());
    const FieldMatrix product = Product(field, *inverse, matrix);
    for (std::size_t r = 0; r < matrix.Size; ++r) {
      for (std::size_t c = 0; c < matrix.Size; ++c) {
        ASSERT_EQ(product.Entries[r * matrix.Size + c], r == c ? 1 : 0) << r << ", " << c;
      }
    }
  }
}

TEST(FieldMatrix, ASingularMatrixHasNoInverse) {
  const GaloisField field;
  FieldMatrix matrix = RepairMatrix(field, 9);
  // Row 5 made the sum of rows 1 and 2.
  for (std::size_t c = 0; c < 9; ++c) {
    matrix.Entries[5 * 9 + c] = matrix.Entries[9 + c] ^ matrix.Entries[2 * 9 + c];
  }
  EXPECT_FALSE(Inverse(field, matrix, 4).has_value());
}

}  // namespace
