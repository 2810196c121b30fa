#include "recovery/encoder.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "recovery/parallel_tasks.h"

namespace {

// A stretch of every slice that one task takes at a time: the stretch of
// the recovery slices stays in the core's own cache while the inputs' pass.
constexpr std::uint64_t Stretch = 32 * 1024;

}  // namespace

RecoveryEncoder::RecoveryEncoder(const GaloisField& field, std::uint64_t sliceSize,
                                 std::uint32_t first, std::uint32_t count)
    : field_(field),
      sliceSize_(sliceSize),
      stride_(SliceStride(sliceSize)),
      first_(first),
      count_(count),
      data_(NewPageAlignedBuffer(stride_ * count)) {
  std::memset(data_.get(), 0, stride_ * count);
}

void RecoveryEncoder::Add(std::span<const std::byte> slices, std::uint32_t firstIndex,
                          unsigned workers) {
  const auto inputs = static_cast<std::uint32_t>((slices.size() + stride_ - 1) / stride_);
  std::vector<std::uint32_t> exponents(count_);
  std::iota(exponents.begin(), exponents.end(), first_);
  const std::vector<std::uint16_t> factors = EncodingFactors(field_, firstIndex, inputs, exponents);
  const std::uint64_t stretches = (sliceSize_ + Stretch - 1) / Stretch;
  // Tasks over stretches, and over groups of recovery slices where the
  // stretches are too few to keep every worker busy.
  const std::uint64_t groups =
      std::min<std::uint64_t>(count_, (4ULL * workers + stretches - 1) / stretches);
  const std::uint64_t perGroup = (count_ + groups - 1) / groups;
  RunTasks(stretches * groups, workers, [&](std::size_t task) {
    const std::uint64_t offset = task % stretches * Stretch;
    const std::uint64_t bytes = std::min(Stretch, sliceSize_ - offset);
    const std::uint64_t firstSlice = task / stretches * perGroup;
    const std::uint64_t endSlice = std::min<std::uint64_t>(count_, firstSlice + perGroup);
    for (std::uint32_t input = 0; input < inputs; ++input) {
      const std::byte* source = slices.data() + input * stride_ + offset;
      for (std::uint64_t k = firstSlice; k < endSlice; ++k) {
        field_.MultiplyAdd(source, data_.get() + k * stride_ + offset, factors[input * count_ + k],
                           bytes);
      }
    }
  });
}

std::span<const std::byte> RecoveryEncoder::Slice(std::uint32_t k) const {
  return {data_.get() + k * stride_, sliceSize_};
}

std::uint64_t SliceStride(std::uint64_t sliceSize) {
  return (sliceSize + 63) / 64 * 64;
}

std::vector<std::uint16_t> EncodingFactors(const GaloisField& field, std::uint32_t firstIndex,
                                           std::uint32_t inputs,
                                           std::span<const std::uint32_t> exponents) {
  std::vector<std::uint16_t> factors;
  factors.reserve(std::size_t{inputs} * exponents.size());
  for (std::uint32_t input = 0; input < inputs; ++input) {
    const std::uint16_t base = InputSliceBase(field, firstIndex + input);
    for (const std::uint32_t exponent : exponents) {
      factors.push_back(field.Power(base, exponent));
    }
  }
  return factors;
}
