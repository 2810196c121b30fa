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
                                 std::uint32_t count, InputFactors factors)
    : field_(field),
      sliceSize_(sliceSize),
      stride_(SliceStride(sliceSize)),
      count_(count),
      factors_(std::move(factors)),
      data_(NewPageAlignedBuffer(stride_ * count_)) {
  std::memset(data_.get(), 0, stride_ * count_);
}

void RecoveryEncoder::Add(std::span<const std::byte> slices, std::span<const std::uint32_t> indices,
                          unsigned workers) {
  const std::size_t count = count_;
  if (count == 0 || indices.empty()) {
    return;
  }
  // [input * count + k]: the factor of that input for slice k.
  std::vector<std::uint16_t> factors(indices.size() * count);
  for (std::size_t input = 0; input < indices.size(); ++input) {
    factors_(indices[input], std::span(factors).subspan(input * count, count));
  }
  const std::uint64_t stretches = (sliceSize_ + Stretch - 1) / Stretch;
  // Tasks over stretches, and over groups of recovery slices where the
  // stretches are too few to keep every worker busy.
  const std::uint64_t groups =
      std::min<std::uint64_t>(count, (4ULL * workers + stretches - 1) / stretches);
  const std::uint64_t perGroup = (count + groups - 1) / groups;
  RunTasks(stretches * groups, workers, [&](std::size_t task) {
    const std::uint64_t offset = task % stretches * Stretch;
    const std::uint64_t bytes = std::min(Stretch, sliceSize_ - offset);
    const std::uint64_t firstSlice = task / stretches * perGroup;
    const std::uint64_t endSlice = std::min<std::uint64_t>(count, firstSlice + perGroup);
    for (std::size_t input = 0; input < indices.size(); ++input) {
      const std::byte* source = slices.data() + input * stride_ + offset;
      for (std::uint64_t k = firstSlice; k < endSlice; ++k) {
        field_.MultiplyAdd(source, data_.get() + k * stride_ + offset, factors[input * count + k],
                           bytes);
      }
    }
  });
}

std::span<std::byte> RecoveryEncoder::Slice(std::uint32_t k) const {
  return {data_.get() + k * stride_, sliceSize_};
}

InputFactors PowersOfBases(const GaloisField& field, std::vector<std::uint32_t> exponents) {
  return [&field, exponents = std::move(exponents)](std::uint32_t index,
                                                    std::span<std::uint16_t> factors) {
    const std::uint16_t base = InputSliceBase(field, index);
    for (std::size_t k = 0; k < exponents.size(); ++k) {
      factors[k] = field.Power(base, exponents[k]);
    }
  };
}

std::uint64_t SliceStride(std::uint64_t sliceSize) {
  return (sliceSize + 63) / 64 * 64;
}

std::vector<std::uint32_t> ExponentsFrom(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> exponents(count);
  std::iota(exponents.begin(), exponents.end(), first);
  return exponents;
}

void EncodeInputs(RecoveryEncoder& encoder, std::uint64_t sliceSize,
                  const std::vector<InputSlice>& inputs, std::uint64_t batchMemory,
                  unsigned workers, const std::function<void()>& whileWorking) {
  const std::uint64_t stride = SliceStride(sliceSize);
  const std::uint64_t perBatch = std::max<std::uint64_t>(1, batchMemory / stride);
  const PageAlignedBuffer batch =
      NewPageAlignedBuffer(std::min<std::uint64_t>(perBatch, inputs.size()) * stride);
  std::vector<std::uint32_t> indices;
  for (std::size_t first = 0; first < inputs.size(); first += perBatch) {
    const std::size_t count = std::min<std::size_t>(perBatch, inputs.size() - first);
    RunTasks(count, workers, [&](std::size_t k) {
      std::byte* slot = batch.get() + k * stride;
      inputs[first + k].Read({slot, sliceSize});
      std::memset(slot + sliceSize, 0, stride - sliceSize);
    });
    indices.clear();
    for (std::size_t k = 0; k < count; ++k) {
      indices.push_back(inputs[first + k].Index);
    }
    encoder.Add({batch.get(), count * stride}, indices, workers);
    whileWorking();
  }
}
