#include "checksum_engine.h"

#include <algorithm>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "closed_on_exit.h"
#include "counted_copy.h"

namespace {

#if defined(__SSE2__)
// The plain total of a block's bytes. psadbw against zero adds sixteen bytes
// at once into two 64-bit lanes, four loads a step so that they overlap; the
// block's total is reduced once, not every byte.
std::uint64_t BlockTotal(const std::array<unsigned char, BlockSize>& buffer) {
  const __m128i zero = _mm_setzero_si128();
  __m128i totals[4] = {zero, zero, zero, zero};
  const auto* at = reinterpret_cast<const __m128i*>(buffer.data());
  for (std::size_t i = 0; i < BlockSize / 16; i += 4) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      totals[lane] =
          _mm_add_epi64(totals[lane], _mm_sad_epu8(_mm_loadu_si128(at + i + lane), zero));
    }
  }
  const __m128i total =
      _mm_add_epi64(_mm_add_epi64(totals[0], totals[1]), _mm_add_epi64(totals[2], totals[3]));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
}
#else
// The plain total of a block's bytes. Sixteen 16-bit lanes take 64 bytes
// each (at most 16320, so none overflows), in a loop the compiler turns into
// vector additions; the block's total is reduced once, not every byte.
std::uint64_t BlockTotal(const std::array<unsigned char, BlockSize>& buffer) {
  constexpr std::size_t LaneCount = 16;
  std::array<std::uint16_t, LaneCount> lanes{};
  for (std::size_t i = 0; i < BlockSize; i += LaneCount) {
    for (std::size_t lane = 0; lane < LaneCount; ++lane) {
      lanes[lane] += buffer[i + lane];
    }
  }
  return std::accumulate(lanes.begin(), lanes.end(), std::uint64_t{0});
}
#endif

}  // namespace

std::uint32_t ComputeChecksum(ChecksumState& state, const ProgressHook& progress) {
  FileRecord& file = state.ChecksumFile;
  AssignPath(file, state.FilePath);
  OpenMode = AccessMode::ReadOnly;
  const ClosedOnExit closed(file);
  OpenExisting(file);
  ProgressTally tally(progress, progress ? static_cast<std::uint64_t>(FileSizeOf(file)) : 0);
  std::uint32_t sum = 0;
  std::size_t count = 0;
  do {
    count = ReadBlock(file, state.Buffer.data(), BlockSize);
    // What a short read leaves past its count is the last block's; as zeros
    // it adds nothing, and every block is summed whole.
    std::fill(state.Buffer.begin() + count, state.Buffer.end(), 0);
    sum = static_cast<std::uint32_t>((sum + BlockTotal(state.Buffer)) % ChecksumModulus);
    tally.Add(count);
  } while (count == BlockSize);
  tally.Finish();
  CloseFile(file);
  return sum;
}
