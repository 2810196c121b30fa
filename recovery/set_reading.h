#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recovery/packets.h"

// Where the data of a recovery slice lie: in which file, from which byte.
struct RecoverySliceAt {
  std::string Path;
  std::uint64_t Offset = 0;
};

// What the recovery files of a series hold, read as input from anywhere:
// only packets whose length fits in their file and whose MD5 is right are
// taken, and of one set alone.
struct RecoverySetRead {
  // Why no set can be used: no main packet, or one that lies (a slice size
  // that is no multiple of 4, a file without a description or checksums,
  // more slices than a set may have, a name that is not a plain name).
  // Empty when Set holds the set.
  std::string Refusal;
  SetDescription Set;  // files in the main packet's order
  Md5Digest SetId{};
  std::map<std::uint32_t, RecoverySliceAt> Recovery;  // by exponent
};

// Reads the packets of the files at paths, in that order; the set is the
// one of the first main packet found. Files that cannot be opened are
// passed over, as damaged ones are; a file that cannot be read throws
// IoFailure.
RecoverySetRead ReadRecoverySet(const std::vector<std::string>& paths);

// The packets found in bytes, as ReadRecoverySet finds them in a file: for
// the fuzz target and the tests.
RecoverySetRead ReadRecoveryBytes(const std::string& bytes);

// The series that a recovery file names: BASE for BASE.par2 and
// BASE.volFIRST+COUNT.par2; nothing for any other name.
std::optional<std::string> BaseOfRecoveryFile(const std::string& path);

// The recovery files of the series at basePath: BASE.par2 first, then every
// BASE.volFIRST+COUNT.par2 in the directory, in the order of their names.
std::vector<std::string> RecoveryFilesBeside(const std::string& basePath);
