// Any bytes read as a recovery file never crash the reader or make it read
// past their end, and a set it takes holds together.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "recovery/galois_field.h"
#include "recovery/set_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const RecoverySetRead read = ReadRecoveryBytes(bytes);
  if (!read.Refusal.empty()) {
    return 0;
  }
  const std::uint64_t sliceSize = read.Set.SliceSize;
  Check(sliceSize > 0 && sliceSize % 4 == 0 && !read.Set.Files.empty());
  std::uint64_t slices = 0;
  for (const SetFile& file : read.Set.Files) {
    Check(file.Slices.size() == SlicesOf(file.Length, sliceSize));
    Check(!file.Name.empty() && file.Name.find('/') == std::string::npos &&
          file.Name.find('\0') == std::string::npos);
    slices += file.Slices.size();
  }
  Check(slices <= MaxInputSlices);
  for (const auto& [exponent, slice] : read.Recovery) {
    Check(exponent < 65535 && slice.Offset + sliceSize <= size);
  }
  return 0;
}
