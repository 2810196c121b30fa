#pragma once

// Inside the file layer only: the copy primitive's view of its source's holes.

#include <cstdint>

#include "fileio/copy_bytes.h"
#include "fileio/file_record.h"

// Where the source of a copy has holes (SEEK_DATA, SEEK_HOLE), so that the
// copy can leave holes in the target and space follows the data. Holes are
// left only in a regular file whose bytes end at its position, copied from a
// regular file: skipping there leaves zeros, and nothing that was there
// before. Otherwise the map knows of no hole.
class HoleMap {
 public:
  // Data whose end is not known: up to where a read finds the end.
  static constexpr std::uint64_t Unknown = UINT64_MAX;

  // The records are held by reference and must outlive the map; the
  // source's position is taken as it stands, read-ahead not counted.
  HoleMap(FileRecord& source, FileRecord& target);

  // Bytes of hole from the position on, as far as the source's size; 0 in
  // data, at the end, or where holes are not left.
  std::uint64_t HoleAhead();

  // Bytes of data from the position on before the next hole, or Unknown;
  // meaningful where HoleAhead is 0.
  std::uint64_t DataAhead() const;

  // Moves both records over count bytes of hole, writing nothing.
  void SkipHole(std::uint64_t count);

  // Counts bytes copied (or skipped) past the position.
  void Advance(std::uint64_t count) { position_ += count; }

  // Gives a target that ends in a skipped hole its full length. Where the
  // file system has no room for that (one that must write the zeros), the
  // hole is given back to the source and the copy ends TargetFull.
  void EndTarget(CopyOutcome& outcome);

 private:
  void Look();

  FileRecord& source_;
  FileRecord& target_;
  bool enabled_ = false;
  bool skipped_ = false;
  std::uint64_t position_ = 0;  // the source's, as the copy sees it
  std::uint64_t holeEnd_ = 0;   // the hole found reaches up to here
  std::uint64_t dataEnd_ = 0;   // the data after it reaches up to here
};
