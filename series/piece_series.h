#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/file_record.h"

// The pieces that a join finds under a base name, looked at before it
// copies any: how many it can join, and what, if anything, keeps them from
// being a whole series.
struct PieceSeries {
  std::vector<std::uint64_t> Lengths;  // of pieces 1, 2, ... that will be joined
  // Why the series is not whole, in the person's words; empty when it is.
  std::string Fault;
};

// What a name of a series holds.
enum class PieceFound { Nothing, RegularFile, SomethingElse };

struct PieceName {
  PieceFound Found = PieceFound::Nothing;
  std::uint64_t Length = 0;  // of a regular file
  FileIdentity Identity;     // of a regular file
  // A symbolic link owned by neither the one who looks nor the directory's
  // owner, which is not followed (so it is something else): in a directory
  // that others may write, it could lead to a file of the one who looks
  // that its owner may not read.
  bool OtherUsersLink = false;
};

// What BasedPiecePath(basePath, 1), 2, ... MaxPieceNumber hold, at [number -
// 1], links followed but those of other users; a link that leads nowhere is
// something else. Looked up once for a run. Throws IoFailure when a name
// cannot be looked up.
std::vector<PieceName> LookUpPieceNames(const std::string& basePath);

// The series that the names make, up to the first number that names no
// regular file. Told as a fault: a name that is there but is no regular
// file (a directory, a device, a dangling link or a loop), a missing number
// followed by more pieces, a piece other than the last whose length is not
// the first's, and a last piece as long as the first (a series split here
// always ends with a shorter or empty piece, so such a series was cut off).
PieceSeries LookAtSeries(const std::string& basePath, const std::vector<PieceName>& names);
