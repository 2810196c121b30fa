#include "series/piece_check.h"

#include <algorithm>

#include "fileio/counted_copy.h"
#include "fileio/path_names.h"
#include "series/hash_pool.h"
#include "series/piece_series.h"
#include "split/piece_naming.h"

namespace {

// A notice names this many faults; a series with many more has lost most
// of its pieces, and a longer list tells no more.
constexpr std::size_t NamedFaults = 5;

std::string ManifestName(const std::string& basePath) {
  return FileNameOf(ManifestPathOf(basePath));
}

}  // namespace

PieceCheck CheckPieces(const std::string& basePath, const std::vector<PieceName>& names,
                       const Manifest& manifest, const ProgressHook& progress) {
  int highest = manifest.Pieces.empty() ? 0 : manifest.Pieces.rbegin()->first;
  for (int number = 1; number <= static_cast<int>(names.size()); ++number) {
    if (names[number - 1].Found != PieceFound::Nothing) {
      highest = std::max(highest, number);
    }
  }
  HashPool pool;
  std::uint64_t toHash = 0;
  for (int number = 1; number <= highest; ++number) {
    if (names[number - 1].Found == PieceFound::RegularFile && manifest.Pieces.contains(number)) {
      pool.AddFile(BasedPiecePath(basePath, number));
      toHash += names[number - 1].Length;
    }
  }
  ProgressTally tally(progress, toHash);
  const std::vector<HashedBytes> hashes =
      pool.Results([&](std::uint64_t hashed) { tally.Add(hashed - tally.Done()); });
  tally.Finish();

  PieceCheck check;
  check.Pieces = highest;
  const std::string manifestName = ManifestName(basePath);
  auto hash = hashes.begin();
  for (int number = 1; number <= highest; ++number) {
    const std::string name = FileNameOf(BasedPiecePath(basePath, number));
    const auto listed = manifest.Pieces.find(number);
    const PieceFound found = names[number - 1].Found;
    if (found == PieceFound::Nothing) {
      check.Faults.push_back(name + " is missing");
    } else if (found == PieceFound::SomethingElse) {
      check.Faults.push_back(name + " is not a regular file");
    } else if (listed == manifest.Pieces.end()) {
      check.Faults.push_back(name + " is not listed in " + manifestName);
    } else {
      const HashedBytes& piece = *hash++;
      if (!manifest.Matches(number, piece.Digest)) {
        check.Faults.push_back(name + " is damaged: it does not match " + manifestName);
      }
      check.Marks.push_back(piece.Marks);
    }
  }
  if (!check.Faults.empty()) {
    check.Marks.clear();
  }
  return check;
}

std::string CheckSummary(const PieceCheck& check, const std::string& basePath) {
  const std::string manifestName = ManifestName(basePath);
  const std::size_t faults = check.Faults.size();
  const auto pieces = static_cast<std::size_t>(check.Pieces);
  const std::string ofPieces = std::to_string(pieces) + (pieces == 1 ? " piece" : " pieces");
  if (faults == 0) {
    return ofPieces + (pieces == 1 ? " matches " : " match ") + manifestName;
  }
  return std::to_string(faults) + " of " + ofPieces +
         (faults == 1 ? " does not match " : " do not match ") + manifestName;
}

std::string FaultsNotice(const PieceCheck& check, const std::string& basePath) {
  std::string text;
  const std::size_t named = std::min(check.Faults.size(), NamedFaults);
  for (std::size_t i = 0; i < named; ++i) {
    text += (i == 0 ? "" : "; ") + check.Faults[i];
  }
  if (const std::size_t more = check.Faults.size() - named; more > 0) {
    text += "; and " + std::to_string(more) + (more == 1 ? " more piece does" : " more pieces do") +
            " not match " + ManifestName(basePath);
  }
  return text;
}
