#pragma once

#include <cstdint>

#include "fileio/file_record.h"

// Why a copy stopped.
enum class CopyEnd {
  CountReached,  // all the bytes asked for were copied
  SourceEnded,   // the source reached its end first
  TargetFull,    // the target took fewer bytes (a full disk); no failure
};

struct CopyOutcome {
  std::uint64_t copied = 0;
  CopyEnd end = CopyEnd::CountReached;
};

// Copies up to count bytes from the source's position to the target's,
// advancing both by the bytes copied, as ReadBlock and WriteBlock would; the
// source may have read ahead. Copies inside the kernel where the two file
// systems allow it (sharing blocks where they can), else through the
// source's read-ahead buffer. Where the target is a regular file that ends
// at its position, the source's holes stay holes: they are skipped, not
// written, and a target that ends in one still gets its full length. Throws
// IoFailure for the file whose call failed, like any checked call (103 when
// either record is not open).
CopyOutcome CopyBytes(FileRecord& source, FileRecord& target, std::uint64_t count);

// Which way CopyBytes takes; tests force the buffered way to compare the two.
enum class CopyWay { Kernel, Buffered };
extern CopyWay PreferredCopyWay;
