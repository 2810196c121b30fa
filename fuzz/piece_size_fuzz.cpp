// Any text given as a piece size never crashes the reader, and gives either
// a size the split takes or a refusal that says why.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/piece_size.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const PieceSize read = ReadPieceSize(text);
  Check(read.KiB.has_value() != !read.Refusal.empty());
  if (read.KiB) {
    Check(*read.KiB >= 1 && *read.KiB <= LargestPieceKiB);
  }
  return 0;
}
