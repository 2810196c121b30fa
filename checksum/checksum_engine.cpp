#include "checksum/checksum_engine.h"

#include <span>

#include "checksum/byte_total.h"
#include "checksum/checksum_ranges.h"
#include "fileio/closed_on_exit.h"
#include "fileio/counted_copy.h"

namespace {

std::uint32_t SumOfStream(FileRecord& file, ProgressTally& tally) {
  std::uint32_t sum = 0;
  // The bytes are summed where the record read them, as many at a time as
  // it holds: copied out in 1024-byte blocks first, they would cost as much
  // again as the reading, and the total does not depend on the blocks.
  for (auto bytes = BytesAhead(file); !bytes.empty(); bytes = BytesAhead(file)) {
    const std::size_t take = tally.NextStep(bytes.size());
    sum = static_cast<std::uint32_t>((sum + BytesTotal(bytes.first(take))) % ChecksumModulus);
    SkipAhead(file, take);
    tally.Add(take);
  }
  return sum;
}

}  // namespace

std::uint32_t ComputeChecksum(ChecksumState& state, const ChecksumOperations& window) {
  const ClosedOnExit closed(state.ChecksumFile);
  FileRecord& file = state.ChecksumFile;
  AssignPath(file, state.FilePath);
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(file, state.Inputs);
  const auto length = static_cast<std::uint64_t>(FileSizeOf(file));
  ProgressTally tally(window.Progress, length);
  const RangeReading reading =
      LengthKnownAhead(file) ? state.Reading.value_or(ReadingThatPays({&file}, length)) : OneStream;
  const std::uint32_t sum = reading.Workers == 0 ? SumOfStream(file, tally)
                                                 : ChecksumInRanges(file, length, reading, tally);
  // A sum of old and new bytes would be the checksum of no file.
  RequireUnchanged(file);
  tally.Finish();
  CloseFile(file);
  return sum;
}
