#include "compare/compare_engine.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>

#include "compare/compare_ranges.h"
#include "fileio/closed_on_exit.h"
#include "fileio/counted_copy.h"

namespace {

// The offset, within bytes1 and bytes2 (of one length, known to differ), of
// their first differing byte. The first 1024-byte block pair that differs is
// found whole and goes into Buffer1 and Buffer2, where CompareBlock finds the
// byte.
std::size_t FirstDifference(CompareState& state, std::span<const std::byte> bytes1,
                            std::span<const std::byte> bytes2) {
  std::size_t blockStart = 0;
  std::size_t blockLength = std::min(BlockSize, bytes1.size());
  while (std::memcmp(bytes1.data() + blockStart, bytes2.data() + blockStart, blockLength) == 0) {
    blockStart += BlockSize;
    blockLength = std::min(BlockSize, bytes1.size() - blockStart);
  }
  ClearBuffers(state);
  std::memcpy(state.Buffer1.data(), bytes1.data() + blockStart, blockLength);
  std::memcpy(state.Buffer2.data(), bytes2.data() + blockStart, blockLength);
  CompareBlock(state);
  return blockStart + static_cast<std::size_t>(state.PositionInBlock);
}

// Compares the two files from their positions to their ends, as much at a
// time as both records have read ahead. The bytes are compared where they
// were read: copied out in 1024-byte blocks first, they would cost as much
// again as the reading, for the same result.
std::int64_t CompareContents(CompareState& state, ProgressTally& tally) {
  // The first file is read in steps four times the second's: it costs fewer
  // system calls, and each step of the second is compared while the
  // processor's cache still holds both (about 2% faster on one processor).
  ReadAheadInSteps(state.File1, 4 * ReadAheadStep);
  for (;;) {
    const std::span<const std::byte> bytes1 = BytesAhead(state.File1);
    const std::span<const std::byte> bytes2 = BytesAhead(state.File2);
    const std::size_t both = tally.NextStep(std::min(bytes1.size(), bytes2.size()));
    if (both == 0) {
      state.BlocksEqual = true;
      state.PositionInBlock = BlockSize;
      // One file ended before the other: it changed after it was sized.
      return bytes1.size() == bytes2.size() ? FilesEqual : UnequalLength;
    }
    if (std::memcmp(bytes1.data(), bytes2.data(), both) != 0) {
      const std::size_t at = FirstDifference(state, bytes1.first(both), bytes2.first(both));
      const auto result = static_cast<std::int64_t>(tally.Done() + at);
      tally.Add(std::min(at - at % BlockSize + BlockSize, both));
      return result;
    }
    SkipAhead(state.File1, both);
    SkipAhead(state.File2, both);
    tally.Add(both);
  }
}

// Compares the two files of length bytes in ranges at once; a difference
// found puts its 1024-byte blocks into Buffer1 and Buffer2, where
// CompareBlock finds the byte again.
std::int64_t CompareRanges(CompareState& state, std::uint64_t length, const RangeReading& reading,
                           ProgressTally& tally) {
  const std::optional<std::uint64_t> at =
      FirstDifferenceInRanges(state.File1, state.File2, length, reading, tally);
  if (!at) {
    state.BlocksEqual = true;
    state.PositionInBlock = BlockSize;
    return FilesEqual;
  }
  const std::uint64_t blockStart = *at - *at % BlockSize;
  const auto blockLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(BlockSize, length - blockStart));
  ReadAt(state.File1, std::as_writable_bytes(std::span(state.Buffer1)).first(blockLength),
         blockStart);
  ReadAt(state.File2, std::as_writable_bytes(std::span(state.Buffer2)).first(blockLength),
         blockStart);
  CompareBlock(state);
  return static_cast<std::int64_t>(blockStart) + state.PositionInBlock;
}

}  // namespace

std::int64_t CompareFiles(CompareState& state, const CompareOperations& window) {
  const ClosedOnExit closed(state.File1, state.File2);
  AssignPath(state.File1, state.File1Path);
  AssignPath(state.File2, state.File2Path);
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(state.File1, state.Inputs);
  OpenExisting(state.File2, state.Inputs);
  ClearBuffers(state);
  const std::int64_t size2 = FileSizeOf(state.File2);
  const std::int64_t size1 = FileSizeOf(state.File1);
  std::int64_t result = UnequalLength;
  // A stream's length is known only at its end; until then its bytes count.
  const bool lengthsKnown = LengthKnownAhead(state.File1) && LengthKnownAhead(state.File2);
  if (size1 == size2 || !lengthsKnown) {
    const auto length = static_cast<std::uint64_t>(size1);
    ProgressTally tally(window.Progress, length);
    const RangeReading reading =
        lengthsKnown ? state.Reading.value_or(ReadingThatPays({&state.File1, &state.File2}, length))
                     : OneStream;
    result = reading.Workers == 0 ? CompareContents(state, tally)
                                  : CompareRanges(state, length, reading, tally);
    // A difference or an equality is only true of files that held still.
    RequireUnchanged(state.File1);
    RequireUnchanged(state.File2);
    tally.Finish();
  }
  state.CompareResult = result;
  CloseFile(state.File1);
  CloseFile(state.File2);
  return result;
}

void ClearBuffers(CompareState& state) {
  state.Buffer1.fill(0);
  state.Buffer2.fill(0);
}

void CompareBlock(CompareState& state) {
  // Nearly every block pair is equal: memcmp decides that at once, and only
  // a pair that differs is searched for its first differing byte.
  if (std::memcmp(state.Buffer1.data(), state.Buffer2.data(), BlockSize) == 0) {
    state.PositionInBlock = BlockSize;
  } else {
    const auto differ =
        std::mismatch(state.Buffer1.begin(), state.Buffer1.end(), state.Buffer2.begin());
    state.PositionInBlock = static_cast<int>(differ.first - state.Buffer1.begin());
  }
  state.BlocksEqual = state.PositionInBlock == BlockSize;
}

std::string CompareOutcomeText(std::int64_t result) {
  if (result == UnequalLength) {
    return "files have unequal length";
  }
  if (result == FilesEqual) {
    return "files are equal";
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08" PRIX64, static_cast<std::uint64_t>(result));
  return std::string("files are not equal at position h") + digits;
}
