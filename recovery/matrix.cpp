#include "recovery/matrix.h"

#include <algorithm>

#include "fileio/worker_pool.h"
#include "vocabulary/stop_signals.h"

std::size_t RowWidth(std::size_t count) {
  return (count + 7) / 8 * 8;
}

void AddMultiple(const GaloisField& field, const std::uint16_t* from, std::uint16_t* to,
                 std::uint16_t factor, std::size_t entries) {
  field.MultiplyAdd(reinterpret_cast<const std::byte*>(from), reinterpret_cast<std::byte*>(to),
                    factor, 2 * entries);
}

std::optional<FieldMatrix> Inverse(const GaloisField& field, FieldMatrix matrix, unsigned workers) {
  const std::size_t n = matrix.Size;
  // The matrix beside the identity, row by row.
  const std::size_t width = RowWidth(2 * n);
  std::vector<std::uint16_t> rows(n * width), scaled(width);
  for (std::size_t r = 0; r < n; ++r) {
    std::copy_n(matrix.Entries.begin() + static_cast<std::ptrdiff_t>(r * n), n,
                rows.begin() + static_cast<std::ptrdiff_t>(r * width));
    rows[r * width + n + r] = 1;
  }
  matrix.Entries = {};
  const auto row = [&](std::size_t r) { return rows.data() + r * width; };
  // Rows of a few hundred entries are worth a worker of their own.
  WorkerPool<bool> pool(static_cast<unsigned>(std::clamp<std::size_t>(n / 128, 1, workers)), 0);
  for (std::size_t column = 0; column < n; ++column) {
    std::size_t pivot = column;
    while (pivot < n && row(pivot)[column] == 0) {
      ++pivot;
    }
    if (pivot == n) {
      return std::nullopt;
    }
    if (pivot != column) {
      std::swap_ranges(row(pivot), row(pivot) + width, row(column));
    }
    // Left of column the pivot row is zero, so the sums may begin at the
    // block that holds column: the library misreads a region that starts
    // inside a block and ends in it.
    const std::size_t from = column / 8 * 8;
    const std::size_t entries = width - from;
    std::uint16_t* const pivotRow = row(column);
    const std::uint16_t scale = field.Divide(1, pivotRow[column]);
    std::copy_n(pivotRow + from, entries, scaled.data() + from);
    std::fill_n(pivotRow + from, entries, 0);
    AddMultiple(field, scaled.data() + from, pivotRow + from, scale, entries);
    // The other rows take their multiples of the pivot row at once, a
    // share of them on each worker.
    const std::size_t share = (n + pool.Workers() - 1) / pool.Workers();
    for (std::size_t first = 0; first < n; first += share) {
      pool.Add([&, first](const WorkerSpace&) {
        for (std::size_t r = first; r < std::min(n, first + share); ++r) {
          if (const std::uint16_t factor = row(r)[column]; r != column && factor != 0) {
            AddMultiple(field, pivotRow + from, row(r) + from, factor, entries);
          }
        }
        return true;
      });
    }
    pool.Results([](std::uint64_t) { StopIfAsked(); });
  }
  FieldMatrix inverse{n, std::vector<std::uint16_t>(n * n)};
  for (std::size_t r = 0; r < n; ++r) {
    std::copy_n(row(r) + n, n, inverse.Entries.begin() + static_cast<std::ptrdiff_t>(r * n));
  }
  return inverse;
}
