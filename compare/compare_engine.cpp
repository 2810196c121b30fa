#include "compare_engine.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "counted_copy.h"

std::int64_t CompareFiles(CompareState& state, const ProgressHook& progress) {
  // Locals, so that a failure part-way closes whatever was opened.
  FileRecord first, second;
  AssignPath(first, state.File1Path);
  AssignPath(second, state.File2Path);
  OpenMode = AccessMode::ReadOnly;
  OpenExisting(first);
  OpenExisting(second);
  ClearBuffers(state);
  const std::int64_t size2 = FileSizeOf(second);
  const std::int64_t size1 = FileSizeOf(first);
  std::int64_t result = UnequalLength;
  if (size1 == size2) {
    ProgressTally tally(progress, static_cast<std::uint64_t>(size1));
    std::int64_t blocksRead = 0;
    std::size_t count1 = 0;
    do {
      count1 = ReadBlock(first, state.Buffer1.data(), BlockSize);
      // Equal sizes make both counts the same, so the second is not looked at.
      ReadBlock(second, state.Buffer2.data(), BlockSize);
      CompareBlock(state);
      ++blocksRead;
      tally.Add(count1);
    } while (count1 == BlockSize && state.BlocksEqual);
    tally.Finish();
    result = state.BlocksEqual ? FilesEqual
                               : (blocksRead - 1) * std::int64_t{BlockSize} + state.PositionInBlock;
  }
  state.CompareResult = result;
  CloseFile(first);
  CloseFile(second);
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
