#pragma once

// Runs the four operations as the windows start them and records what the
// user would see; looks at a directory before and after; makes the faults
// that need root (a read-only mount).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "testsupport/loop_device.h"
#include "testsupport/small_disk.h"

// What the user sees of one run.
struct Seen {
  // "Completed", "DiskFull" or "Refused" for split and join; the outcome text
  // for compare; the number for checksum. Empty when a failure ended the run.
  std::string result;
  std::vector<std::string> notices;
  int failureCode = 0;  // of the IoFailure that ended the run, 0 without one
  std::string failureText;

  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& seen, std::ostream* out);

// A run that ended with this result and these notices.
Seen EndedWith(std::string result, std::vector<std::string> notices = {});
// A run that ended in a failure with this code and its table text.
Seen FailedWith(int code);

// The first piece is chosen as the Join window chooses it.
Seen RunSplit(const std::string& source, std::uint32_t sizeKiB);
Seen RunJoin(const std::string& firstPiece);
Seen RunCompare(const std::string& file1, const std::string& file2);
Seen RunChecksum(const std::string& file);

// Runs run in a child process that is killed after WatchdogSeconds, so that a
// run that hangs fails the test instead of blocking it, and hands back what
// it saw. As the user "nobody" when unprivileged; nothing when the child could
// not give up root. A child that hangs or dies fails the test.
inline constexpr unsigned WatchdogSeconds = 10;
std::optional<Seen> SeenInChild(const std::function<Seen()>& run, bool unprivileged);

// Every entry under a directory, by its path relative to it: its kind, its
// size and a hash of its bytes (of its target for a link). Links are not
// followed, and pipes and devices are not read.
struct EntryMark {
  char kind = 'f';  // f file, d directory, l link, o other
  std::int64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const EntryMark&) const = default;
};
using Snapshot = std::map<std::string, EntryMark>;
Snapshot SnapshotOf(const std::string& dir);

// The entries that were added, removed or changed.
std::set<std::string> ChangedEntries(const Snapshot& before, const Snapshot& after);

// Makes a device node at path like the one at device (kind S_IFCHR or
// S_IFBLK), or says why not: a file system mounted "nodev" takes the node but
// refuses to open it.
bool MakeNodeLike(const std::string& device, unsigned kind, const std::string& path,
                  std::string& whyNot);

// A read-only view of a directory: a bind mount remounted read-only, gone at
// the end. Only root can make one.
class ReadOnlyView {
 public:
  static std::optional<ReadOnlyView> Of(const std::string& dir, std::string& whyNot);

  std::string operator/(const std::string& name) const { return point_.Path() + "/" + name; }

 private:
  explicit ReadOnlyView(MountPoint point) : point_(std::move(point)) {}
  MountPoint point_;
};
