#include "checksum/byte_total.h"

#include <numeric>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// psadbw against zero adds the bytes of a vector into its 64-bit lanes;
// four loads a step into four totals (named, so that they stay in registers)
// overlap. Both widths add the bytes up to the last whole step, moving done
// on.
std::uint64_t Total16(const unsigned char* at, std::size_t size, std::size_t& done) {
  const __m128i zero = _mm_setzero_si128();
  __m128i total0 = zero, total1 = zero, total2 = zero, total3 = zero;
  for (; done + 64 <= size; done += 64) {
    const auto* vectors = reinterpret_cast<const __m128i*>(at + done);
    total0 = _mm_add_epi64(total0, _mm_sad_epu8(_mm_loadu_si128(vectors), zero));
    total1 = _mm_add_epi64(total1, _mm_sad_epu8(_mm_loadu_si128(vectors + 1), zero));
    total2 = _mm_add_epi64(total2, _mm_sad_epu8(_mm_loadu_si128(vectors + 2), zero));
    total3 = _mm_add_epi64(total3, _mm_sad_epu8(_mm_loadu_si128(vectors + 3), zero));
  }
  const __m128i lanes = _mm_add_epi64(_mm_add_epi64(total0, total1), _mm_add_epi64(total2, total3));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
}

// Twice as many bytes a step where the processor has AVX2: the sum is all
// the work a checksum adds to reading the file.
__attribute__((target("avx2"))) std::uint64_t Total32(const unsigned char* at, std::size_t size,
                                                      std::size_t& done) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i total0 = zero, total1 = zero, total2 = zero, total3 = zero;
  for (; done + 128 <= size; done += 128) {
    const auto* vectors = reinterpret_cast<const __m256i*>(at + done);
    total0 = _mm256_add_epi64(total0, _mm256_sad_epu8(_mm256_loadu_si256(vectors), zero));
    total1 = _mm256_add_epi64(total1, _mm256_sad_epu8(_mm256_loadu_si256(vectors + 1), zero));
    total2 = _mm256_add_epi64(total2, _mm256_sad_epu8(_mm256_loadu_si256(vectors + 2), zero));
    total3 = _mm256_add_epi64(total3, _mm256_sad_epu8(_mm256_loadu_si256(vectors + 3), zero));
  }
  const __m256i lanes =
      _mm256_add_epi64(_mm256_add_epi64(total0, total1), _mm256_add_epi64(total2, total3));
  const __m128i halves =
      _mm_add_epi64(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}
#endif

}  // namespace

bool Offers(Summing way) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return way != Summing::Avx2 || avx2;
#else
  return way == Summing::Plain;
#endif
}

Summing WidestSumming() {
  static const Summing widest = Offers(Summing::Avx2)   ? Summing::Avx2
                                : Offers(Summing::Sse2) ? Summing::Sse2
                                                        : Summing::Plain;
  return widest;
}

std::uint64_t BytesTotal(std::span<const std::byte> bytes, Summing way) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t done = 0;
  std::uint64_t total = 0;
#if defined(__x86_64__)
  // The widest steps first, the narrower ones for what is left of them.
  if (way == Summing::Avx2) {
    total = Total32(at, size, done);
  }
  if (way != Summing::Plain) {
    total += Total16(at, size, done);
  }
#endif
  return std::accumulate(at + done, at + size, total);
}
