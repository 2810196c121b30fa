#include "recovery/matrix.h"

#include <utility>

std::optional<FieldMatrix> Inverse(const GaloisField& field, FieldMatrix matrix) {
  const std::size_t n = matrix.Size;
  FieldMatrix inverse{n, std::vector<std::uint16_t>(n * n)};
  for (std::size_t k = 0; k < n; ++k) {
    inverse.Entries[k * n + k] = 1;
  }
  const auto at = [n](FieldMatrix& m, std::size_t row, std::size_t column) -> std::uint16_t& {
    return m.Entries[row * n + column];
  };
  for (std::size_t column = 0; column < n; ++column) {
    std::size_t pivot = column;
    while (pivot < n && at(matrix, pivot, column) == 0) {
      ++pivot;
    }
    if (pivot == n) {
      return std::nullopt;
    }
    if (pivot != column) {
      for (std::size_t c = 0; c < n; ++c) {
        std::swap(at(matrix, pivot, c), at(matrix, column, c));
        std::swap(at(inverse, pivot, c), at(inverse, column, c));
      }
    }
    const std::uint16_t scale = field.Divide(1, at(matrix, column, column));
    for (std::size_t c = 0; c < n; ++c) {
      at(matrix, column, c) = field.Multiply(at(matrix, column, c), scale);
      at(inverse, column, c) = field.Multiply(at(inverse, column, c), scale);
    }
    for (std::size_t row = 0; row < n; ++row) {
      const std::uint16_t factor = at(matrix, row, column);
      if (row == column || factor == 0) {
        continue;
      }
      for (std::size_t c = 0; c < n; ++c) {
        at(matrix, row, c) ^= field.Multiply(factor, at(matrix, column, c));
        at(inverse, row, c) ^= field.Multiply(factor, at(inverse, column, c));
      }
    }
  }
  return inverse;
}
