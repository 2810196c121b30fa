/*
 * Finds which of a batch of names exist, either in one pass over their common directory or with an
 * lstat for each path. The pass is tried only when the paths all lie in the first one's directory
 * and that directory opens. A read error or too many entries drops what the pass had found and
 * starts again with the lookups.
 */
#include "taken_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "path_names.h"
#include "record_access.h"

namespace {

// Entries read per path before looking names up one by one is the cheaper.
constexpr std::size_t EntriesPerPath = 8;

struct DirectoryCloser {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

std::vector<bool> LookedUp(const std::vector<std::string>& paths) {
  std::vector<bool> taken(paths.size());
  for (std::size_t index = 0; index < paths.size(); ++index) {
    struct stat info {};
    taken[index] = ::lstat(SystemName(paths[index]).c_str(), &info) == 0;
  }
  return taken;
}

// The paths' indices by their names, when all are in the directory dir.
std::optional<std::unordered_map<std::string_view, std::size_t>> IndexByName(
    const std::vector<std::string>& paths, std::string_view dir) {
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t at = 0; at < paths.size(); ++at) {
    const std::string_view path = paths[at];
    // A name from readdir ends at its NUL, so a path with one inside could never match an entry
    // and needs the lookup.
    if (path.find('\0') != std::string_view::npos || path.substr(0, dir.size()) != dir ||
        path.find('/', dir.size()) != std::string_view::npos) {
      return std::nullopt;
    }
    // The keys are views into paths, so the map must not outlive that vector.
    index.emplace(path.substr(dir.size()), at);
  }
  return index;
}

}  // namespace

std::vector<bool> NamesTaken(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    return {};
  }
  const std::string& first = paths.front();
  const std::string dir = first.substr(0, first.size() - FileNameOf(first).size());
  const auto byName = IndexByName(paths, dir);
  const std::unique_ptr<DIR, DirectoryCloser> directory(
      byName ? ::opendir(dir.empty() ? "." : dir.c_str()) : nullptr);
  if (!directory) {
    return LookedUp(paths);
  }
  std::vector<bool> taken(paths.size());
  // For 6 paths the limit is 8 * 6 + 64 = 112 entries.
  const std::size_t entryLimit = EntriesPerPath * paths.size() + 64;
  for (std::size_t entries = 1;; ++entries) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      return errno == 0 ? taken : LookedUp(paths);
    }
    if (entries > entryLimit) {
      return LookedUp(paths);
    }
    if (const auto found = byName->find(entry->d_name); found != byName->end()) {
      taken[found->second] = true;
    }
  }
}
