#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fileio/file_record.h"
#include "fileio/range_reading.h"
#include "vocabulary/progress.h"

// The checksum is the total of a file's byte values modulo this number.
inline constexpr std::uint32_t ChecksumModulus = 13725619;

// The Checksum window's selection and the engine's working storage.
struct ChecksumState {
  bool FileChosen = false;  // only the window uses it
  std::string FilePath;
  FileRecord ChecksumFile;            // its own read-ahead buffer holds the bytes being summed
  Streams Inputs = Streams::Refused;  // whether the file may be a stream or "-"
  // How a file of known length is read: nothing for the way that pays on
  // this machine (ReadingThatPays). A stream is read in one.
  std::optional<RangeReading> Reading;
};

// What the engine may do to its window.
struct ChecksumOperations {
  ProgressHook Progress;  // may be empty
};

// The total of all byte values (0 to 255 each) of the file at FilePath,
// modulo ChecksumModulus. Reads the file once from its start to its end
// through ChecksumFile; leaves FileChosen alone
// and sets OpenMode to ReadOnly. Progress, when set, hears the bytes summed so
// far of the file's size every ProgressStep, and (done, done) at the end. Throws
// FileChanged when the file is written to while it is read, IoFailure, and
// Interrupted where a ProgressStep ends after a stop signal
// (stop_signals.h); ChecksumFile is closed afterwards whether the run
// completes or fails.
std::uint32_t ComputeChecksum(ChecksumState& state, const ChecksumOperations& window = {});
