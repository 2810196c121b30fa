#include "series/piece_series.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "fileio/path_names.h"
#include "split/piece_naming.h"
#include "vocabulary/failure.h"

namespace {

std::string Name(const std::string& basePath, int number) {
  return FileNameOf(BasedPiecePath(basePath, number));
}

// The pieces beyond a fault that the join leaves out, or nothing.
std::string LeftOut(const std::string& basePath, const std::vector<PieceName>& names, int after) {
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
  if (count >= 2 && lengths.back() == first) {
    return Name(basePath, count) + ", the last piece, is as long as " + Name(basePath, 1) +
           ": the pieces after it are missing";
  }
  return {};
}

// The one who looks follows the links that it or the directory's owner
// made, as the kernel's protected_symlinks rule has it for a shared
// directory; here in every directory, since a piece name is followed by
// the join itself.
struct LinkOwners {
  uid_t Looker;
  std::optional<uid_t> DirectoryOwner;  // none where the directory cannot be looked at

  bool Follows(uid_t owner) const { return owner == Looker || owner == DirectoryOwner; }
};

LinkOwners LinkOwnersOf(const std::string& basePath) {
  struct stat directory {};
  if (::stat(DirectoryOf(basePath).c_str(), &directory) != 0) {
    return {::geteuid(), std::nullopt};
  }
  return {::geteuid(), directory.st_uid};
}

// Looks the name up as stat or lstat does; false where nothing is there.
bool LookedUp(int result, const std::string& path) {
  const int problem = errno;
  if (result != 0 && problem != ENOENT && problem != ENOTDIR && problem != ELOOP) {
    throw IoFailure::FromErrno(problem, path);
  }
  return result == 0;
}

// Looks the piece's name up, through a link unless it is another user's.
PieceName LookUpPiece(const std::string& path, const LinkOwners& owners) {
  struct stat info {};
  PieceName name;
  if (!LookedUp(::lstat(path.c_str(), &info), path)) {
    return name;
  }
  name.Found = PieceFound::SomethingElse;
  if (S_ISLNK(info.st_mode)) {
    name.OtherUsersLink = !owners.Follows(info.st_uid);
    // A link that leads nowhere is a name in the series all the same.
    if (name.OtherUsersLink || !LookedUp(::stat(path.c_str(), &info), path)) {
      return name;
    }
  }
  if (S_ISREG(info.st_mode)) {
    name.Found = PieceFound::RegularFile;
    name.Length = static_cast<std::uint64_t>(info.st_size);
    name.Identity = {info.st_dev, info.st_ino};
  }
  return name;
}

}  // namespace

std::vector<PieceName> LookUpPieceNames(const std::string& basePath) {
  const LinkOwners owners = LinkOwnersOf(basePath);
  // Only a name whose digits a listed name ends in can be there: on a FUSE
  // mount each lookup of a missing one is a trip to the driver.
  const auto listed = PieceNumbersListedBeside(BasedPiecePath(basePath, 1));
  std::vector<PieceName> names;
  for (int number = 1; number <= MaxPieceNumber; ++number) {
    names.push_back(MayHoldPiece(listed, number)
                        ? LookUpPiece(BasedPiecePath(basePath, number), owners)
                        : PieceName{});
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
    if (const std::string leftOut = LeftOut(basePath, names, number); !leftOut.empty()) {
      series.Fault = Name(basePath, number) + " is missing" + leftOut;
      return series;
    }
    break;
  }
  if (!series.Lengths.empty()) {
    series.Fault = LengthFault(basePath, series.Lengths);
  }
  return series;
}
