#include "checksum/byte_total.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <numeric>
#include <random>
#include <span>
#include <vector>

namespace {

// Every way the processor offers adds up every length and alignment as the
// plain sum does: the vector steps and what is left after them.
TEST(BytesTotal, EveryWayAddsUpAsThePlainSum) {
  std::vector<std::byte> bytes(8192 + 64);
  std::mt19937 random(7);
  for (std::byte& byte : bytes) {
    byte = static_cast<std::byte>(random());
  }
  // All bytes at their largest in one stretch, so that no lane may cut a carry.
  std::fill(bytes.begin() + 4096, bytes.end(), std::byte{0xFF});
  const struct {
    const char* name;
    Summing way;
  } ways[] = {{"plain", Summing::Plain}, {"SSE2", Summing::Sse2}, {"AVX2", Summing::Avx2}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    if (!Offers(way.way)) {
      std::cout << "this processor does not offer " << way.name << "; not tried\n";
      continue;
    }
    for (const std::size_t length :
         {0, 1, 15, 16, 63, 64, 65, 127, 128, 129, 191, 1000, 4096, 4097, 8192}) {
      for (const std::size_t offset : {0, 1, 3, 31}) {
        const std::span<const std::byte> span(bytes.data() + offset, length);
        const std::uint64_t plain = std::accumulate(span.begin(), span.end(), std::uint64_t{0},
                                                    [](std::uint64_t sum, std::byte byte) {
                                                      return sum + std::to_integer<unsigned>(byte);
                                                    });
        EXPECT_EQ(BytesTotal(span, way.way), plain) << length << " bytes at " << offset;
      }
    }
  }
}

}  // namespace
