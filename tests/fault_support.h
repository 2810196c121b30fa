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

#include "vocabulary/progress.h"
#include "testsupport/loop_device.h"
#include "testsupport/small_disk.h"
#include "testsupport/unprivileged.h"

// What the user sees of one run.
struct Seen {
  // "Completed", "DiskFull" or "Refused" for split and join; the outcome text
  // for compare; the number for checksum. Empty when a failure ended the run.
  std::string result;
  std::vector<std::string> notices;
  int failureCode = 0;      // of the IoFailure that ended the run, 0 without one
  std::string failureText;  // of any failure that ended the run
  // The name of the file whose call failed, where the IoFailure names one.
  // Not compared: a test that cares looks at it apart.
  std::string failedFile;

  bool operator==(const Seen& other) const {
    return result == other.result && notices == other.notices && failureCode == other.failureCode &&
           failureText == other.failureText;
  }
};
void PrintTo(const Seen& seen, std::ostream* out);

// A run that ended with this result and these notices.
Seen EndedWith(std::string result, std::vector<std::string> notices = {});
// A run that ended in a failure with this code and its table text.
Seen FailedWith(int code);
// A run that ended because the file of this name changed while it was read.
Seen ChangedWhileRead(const std::string& name);

// The first piece is chosen as the Join window chooses it. The progress
// hook, when given, is the run's.
Seen RunSplit(const std::string& source, std::uint32_t sizeKiB, const ProgressHook& progress = {});
Seen RunJoin(const std::string& firstPiece, const ProgressHook& progress = {});
Seen RunCompare(const std::string& file1, const std::string& file2);
Seen RunChecksum(const std::string& file);

// Runs run in a child process that is killed after WatchdogSeconds, so that a
// run that hangs fails the test instead of blocking it, and hands back what
// it saw. As the user "nobody" when unprivileged; nothing when the child could
// not give up root. A child that hangs or dies fails the test. Only a guard
// against a hang: a run paused while the test does other work, under a
// sanitizer on a busy machine, takes tens of seconds.
inline constexpr unsigned WatchdogSeconds = 300;
std::optional<Seen> SeenInChild(const std::function<Seen()>& run, bool unprivileged);
// The same as the user and group of identity.
std::optional<Seen> SeenInChild(const std::function<Seen()>& run, const Identity& identity);

// A run in a child process that goes on while the test does something else,
// and is waited for at the end; killed after WatchdogSeconds like the above.
class RunningChild {
 public:
  // Starts run in a child, as identity when one is given.
  explicit RunningChild(const std::function<Seen()>& run,
                        const std::optional<Identity>& identity = std::nullopt);
  ~RunningChild();  // waits for the child if Wait has not
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // What the child saw; nothing when it could not become identity. A child
  // that hangs or dies fails the test.
  std::optional<Seen> Wait();

 private:
  pid_t child_ = -1;
  int fromChild_ = -1;
};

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
