#pragma once

#include <cstdint>
#include <optional>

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

// Which way a copy takes: the kernel's (shared blocks, copy_file_range)
// where it can, or plain reads and writes, which tests force to compare the
// two.
enum class CopyWay { Kernel, Buffered };

// Copies up to count bytes from the source's position to the target's,
// advancing both by the bytes copied, as ReadBlock and WriteBlock would; the
// source may have read ahead. Copies inside the kernel where the two file
// systems allow it (sharing blocks where they can), else through the
// source's read-ahead buffer. Where the target is a regular file that ends
// at its position, the source's holes stay holes: they are skipped, not
// written, and a target that ends in one still gets its full length. Throws
// IoFailure for the file whose call failed, like any checked call (103 when
// either record is not open).
CopyOutcome CopyBytes(FileRecord& source, FileRecord& target, std::uint64_t count,
                      CopyWay way = CopyWay::Kernel);

// Makes the target's next bytes, up to count and as far as the source's
// length, the source's own blocks: a clone, which copies nothing and leaves
// the target no bytes of its own to write back. Both records advance as
// with CopyBytes; the copy ends SourceEnded where the source is shorter.
// Only where the file system shares whole blocks between the two files from
// their positions (regular files, nothing read ahead, the positions and a
// count short of the source's end on its block size); otherwise nothing is
// done and nothing returned, and CopyBytes copies. Throws IoFailure only
// when a shared file cannot be moved past the bytes shared.
std::optional<CopyOutcome> ShareBlocks(FileRecord& source, FileRecord& target, std::uint64_t count,
                                       CopyWay way = CopyWay::Kernel);
