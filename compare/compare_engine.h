#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "fileio/file_record.h"
#include "fileio/range_reading.h"
#include "vocabulary/progress.h"

// CompareResult when the two sizes differ (no block was read) and when every
// byte is equal; any other result is the first differing byte's offset.
inline constexpr std::int64_t UnequalLength = -2, FilesEqual = -1;

// The Compare window's selection and the engine's working storage.
struct CompareState {
  std::string File1Path, File2Path;
  bool File1Chosen = false, File2Chosen = false;  // only the window uses them
  bool BlocksEqual = false;                       // set by CompareBlock
  std::int64_t CompareResult = 0;                 // outcome of the last completed run
  int PositionInBlock = 0;                        // set by CompareBlock: 0..BlockSize
  FileRecord File1, File2;
  Streams Inputs = Streams::Refused;  // whether either may be a stream or "-"
  // How two files of one known length are read: nothing for the way that
  // pays on this machine (ReadingThatPays). Streams are read in one.
  std::optional<RangeReading> Reading;
  // The 1024-byte blocks that CompareBlock looks at: after a run, the pair
  // that holds the first difference.
  std::array<unsigned char, BlockSize> Buffer1{}, Buffer2{};
};

// What the engine may do to its window.
struct CompareOperations {
  ProgressHook Progress;  // may be empty
};

// Compares the files at File1Path and File2Path, through File1 and File2:
// UnequalLength when their sizes differ, or when a stream (whose length is
// known only at its end) ends before the other file; FilesEqual when every byte is equal, else the
// zero-based offset of the first byte that differs. Stores the result in CompareResult and returns
// it; leaves the paths and the flags alone and sets OpenMode to ReadOnly. Reads each file at most
// once and stops at the first difference (read in ranges, the lowest of their first differences;
// the ranges above it stop); Buffer1 and Buffer2 then hold the 1024-byte blocks where it lies, and
// PositionInBlock its place there. Progress, when set, hears the bytes of one file compared so far
// of its size every ProgressStep, and (done, done) when the reading ends, also at a difference (in
// one stream done then reaching to the end of the differing block, in ranges the bytes they
// compared); it is not called when the sizes differ. Throws FileChanged when a file is written to
// while it is read, IoFailure else, and Interrupted where a ProgressStep ends after a stop signal
// (stop_signals.h); a failure before the last read leaves CompareResult as it was (the result is
// stored before the files are closed). However the run ends, File1 and File2 are left closed.
std::int64_t CompareFiles(CompareState& state, const CompareOperations& window = {});

// Sets every byte of Buffer1 and Buffer2 to 0.
void ClearBuffers(CompareState& state);

// Sets PositionInBlock to the first position at which Buffer1 and Buffer2
// differ (BlockSize when they do not), and BlocksEqual to whether they do not.
void CompareBlock(CompareState& state);

// The words for a result: "files have unequal length", "files are equal", or
// "files are not equal at position h" and the offset as upper-case hex digits,
// at least 8 (more only when the offset needs them).
std::string CompareOutcomeText(std::int64_t result);
