#include "checksum_engine.h"

namespace {

// Leaves the record closed however the run ends; a completed run has closed
// it already, through the checked call.
class ClosedOnExit {
 public:
  explicit ClosedOnExit(FileRecord& record) : record_(record) {}
  ~ClosedOnExit() {
    if (record_.IsOpen()) {
      record_ = FileRecord();
    }
  }
  ClosedOnExit(const ClosedOnExit&) = delete;
  ClosedOnExit& operator=(const ClosedOnExit&) = delete;

 private:
  FileRecord& record_;
};

// The plain total of the first count bytes. A block's total is far below
// 2^64, so it is reduced once per block instead of once per byte, with the
// same result.
std::uint64_t BlockTotal(const std::array<unsigned char, BlockSize>& buffer, std::size_t count) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    total += buffer[i];
  }
  return total;
}

}  // namespace

std::uint32_t ComputeChecksum(ChecksumState& state, const ProgressHook& progress) {
  FileRecord& file = state.ChecksumFile;
  AssignPath(file, state.FilePath);
  OpenMode = AccessMode::ReadOnly;
  const ClosedOnExit closed(file);
  OpenExisting(file);
  const auto size = progress ? static_cast<std::uint64_t>(FileSizeOf(file)) : 0;
  std::uint64_t summed = 0, nextReport = ProgressStep;
  std::uint32_t sum = 0;
  std::size_t count = 0;
  do {
    count = ReadBlock(file, state.Buffer.data(), BlockSize);
    sum = static_cast<std::uint32_t>((sum + BlockTotal(state.Buffer, count)) % ChecksumModulus);
    summed += count;
    if (progress && summed >= nextReport) {
      progress(summed, size);
      nextReport += ProgressStep;
    }
  } while (count == BlockSize);
  if (progress) {
    progress(summed, size);
  }
  CloseFile(file);
  return sum;
}
