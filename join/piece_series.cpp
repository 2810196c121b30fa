/*
 * Finds out what each possible name of a series holds on disk, and judges whether the pieces make
 * a whole series. LookUpPieceNames asks the file system; LookAtSeries works from that list alone,
 * gathering lengths up to the first gap. A gap or an irregular file is told before lengths are
 * compared, so a series carries at most one fault.
 */
#include "join/piece_series.h"

#include <sys/stat.h>

#include <cerrno>

#include "fileio/failure.h"
#include "fileio/path_names.h"
#include "split/piece_naming.h"

namespace {

std::string Name(const std::string& basePath, int number) {
  return FileNameOf(BasedPiecePath(basePath, number));
}

// The pieces beyond a fault that the join leaves out, or nothing.
std::string LeftOut(const std::string& basePath, const std::vector<PieceName>& names, int after) {
  // Numbers start at 1, so 0 can mean that none was found. Only the ends are named: with 4 and 6
  // present after a fault at 3, the text runs from 4 to 6 although 5 is absent.
  int first = 0, last = 0;
  for (int number = after + 1; number <= static_cast<int>(names.size()); ++number) {
    if (names[number - 1].Found != PieceFound::Nothing) {
      first = first == 0 ? number : first;
      last = number;
    }
  }
  if (first == 0) {
    return {};
  }
  return first == last ? "; " + Name(basePath, first) + " was not joined"
                       : "; " + Name(basePath, first) + " \u2026 " + Name(basePath, last) +
                             " were not joined";
}

// The fault of the lengths of pieces that are all regular files.
std::string LengthFault(const std::string& basePath, const std::vector<std::uint64_t>& lengths) {
  const std::uint64_t first = lengths.front();
  const auto count = static_cast<int>(lengths.size());
  // The last piece is left to the checks below, since it alone may be shorter. Lengths 100, 100,
  // 40 pass; 100, 60, 40 fault piece 2.
  for (int number = 2; number < count; ++number) {
    if (const std::uint64_t length = lengths[number - 1]; length != first) {
      return Name(basePath, number) + (length < first ? " is shorter" : " is longer") + " than " +
             Name(basePath, 1) + ": the series is not whole";
    }
  }
  if (count >= 2 && lengths.back() > first) {
    return Name(basePath, count) + " is longer than " + Name(basePath, 1) +
           ": the series is not whole";
  }
  // A single piece has no other to be compared with and passes at any length.
  if (count >= 2 && lengths.back() == first) {
    return Name(basePath, count) + ", the last piece, is as long as " + Name(basePath, 1) +
           ": the pieces after it are missing";
  }
  return {};
}

// Looks the piece's name up, links followed.
PieceName LookUpPiece(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    return {S_ISREG(info.st_mode) ? PieceFound::RegularFile : PieceFound::SomethingElse,
            static_cast<std::uint64_t>(info.st_size)};
  }
  // Kept at once, before another call can change errno. The three codes let through mean that the
  // path leads to no file; any other leaves the answer unknown, so it is thrown and not taken for
  // a missing piece.
  const int problem = errno;
  if (problem != ENOENT && problem != ENOTDIR && problem != ELOOP) {
    throw IoFailure::FromErrno(problem, path);
  }
  // A link that leads nowhere is a name in the series all the same.
  return {::lstat(path.c_str(), &info) == 0 ? PieceFound::SomethingElse : PieceFound::Nothing};
}

}  // namespace

std::vector<PieceName> LookUpPieceNames(const std::string& basePath) {
  std::vector<PieceName> names;
  // The lookup goes on past a gap, because pieces beyond it decide whether the gap is a fault or
  // the end.
  for (int number = 1; number <= MaxPieceNumber; ++number) {
    names.push_back(LookUpPiece(BasedPiecePath(basePath, number)));
  }
  return names;
}

PieceSeries LookAtSeries(const std::string& basePath, const std::vector<PieceName>& names) {
  PieceSeries series;
  for (int number = 1; number <= static_cast<int>(names.size()); ++number) {
    const PieceName& name = names[number - 1];
    if (name.Found == PieceFound::RegularFile) {
      series.Lengths.push_back(name.Length);
      continue;
    }
    if (name.Found == PieceFound::SomethingElse) {
      series.Fault =
          Name(basePath, number) + " is not a regular file" + LeftOut(basePath, names, number);
      return series;
    }
    // A missing number with nothing after it is the ordinary end of the series, and the lengths
    // are checked next.
    if (const std::string leftOut = LeftOut(basePath, names, number); !leftOut.empty()) {
      series.Fault = Name(basePath, number) + " is missing" + leftOut;
      return series;
    }
    break;
  }
  // LengthFault reads the first length, so it needs at least one. With no pieces at all, both
  // Lengths and Fault stay empty.
  if (!series.Lengths.empty()) {
    series.Fault = LengthFault(basePath, series.Lengths);
  }
  return series;
}
