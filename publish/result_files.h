#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fileio/file_record.h"
#include "publish/output_access.h"
#include "publish/output_file.h"
#include "vocabulary/run_outcome.h"

// How a complete result takes its name.
enum class Naming {
  New,        // the name must be free; a file that took it meanwhile is a failure (17)
  Replacing,  // the result takes the place of the file of that name, at once
};

// The files that a run writes into one directory. Each is written without
// a name, and gets its name only once it is complete and its data is on the
// disk, in the order the run completed them: a kill or a power cut leaves
// no partial file under a result's name. Write-back of a completed file
// starts at once, and of a long one as it is copied (CopyCounted), so that
// waiting for the disk overlaps the copying. Completed files wait, open,
// for the sync of their group, which runs on a thread of its own while the
// next group is written, and is smaller under a low descriptor limit: any
// number of results is written with a few descriptors. A group is synced
// by one sync of the whole file system, a file alone by its own, which
// waits for no other program's writes, as does each file on a FUSE mount,
// whose driver hears of nothing else.
//
// Where the file system has no nameless files, a result is written under a
// hidden name of its own (".partitor-XXXXXX", then "-" and the final name,
// or as much of its end as fits) and renamed; where it makes no second
// names either (exFAT, FAT), a new result is renamed only into a free name
// (RENAME_NOREPLACE, or where even that is not offered, a look at the name
// first).
//
// A result that holds only blocks shared with its source (ShareBlocks) has
// nothing of its own to wait for. On XFS, whose one log replays every
// change in order, its name can only outlast a crash together with its
// blocks, so it is named at once, and one sync at the end (or, where that
// is refused, of the directory, which forces the log as far) makes the run
// last. On Btrfs the directory's sync does not make such a result last,
// so there it waits for its group's sync like any other.
class ResultFiles {
 public:
  // resultPath: the path of any of the run's results; all lie beside it.
  // Empty for a run whose only output is a stream, which takes its bytes
  // as they come: there is nothing to name, and nothing is begun.
  explicit ResultFiles(std::string_view resultPath);
  // Names the completed files that reach the disk, in order up to the first
  // that does not; discards the rest and the one begun. Reports nothing.
  ~ResultFiles();
  ResultFiles(const ResultFiles&) = delete;
  ResultFiles& operator=(const ResultFiles&) = delete;

  // Opens a new nameless file for the record, which stays bound to the
  // result's final name (so that a failure names it), and gives it access.
  // NoRoom when the disk takes no new file. Throws IoFailure, NameRefused
  // for a name too long for the file system or one it refuses.
  [[nodiscard]] OutputObstacle Begin(FileRecord& record, const OutputAccess& access);

  // The record's file is written; it is named now or later, by Finish at
  // the latest. The record is left closed. Throws IoFailure for a file that
  // could not be named.
  void Complete(FileRecord& record, Naming naming);

  // Gives every completed file its name once its data is on the disk, then
  // syncs the directory. Throws IoFailure for the file whose data or name
  // could not be made to last.
  void Finish();

 private:
  struct Pending {
    FileRecord File;
    std::string HiddenName;  // empty for a nameless file
    Naming HowNamed;
    // Where each file is synced by itself with its group: how that went
    // (0 or the errno), told once, as the system tells a write-back failure.
    std::optional<int> OwnSync;
  };
  // Names the completed files, those of the group being synced first, each
  // once on the disk; stops at the first failure, which is thrown.
  void NameCompleted();
  // Moves the completed files into the group being synced, and starts its
  // sync on a thread of its own.
  void StartSync();
  // Waits for the sync of the group being synced, if any, and names it.
  void NameSynced();
  // Names the group, each file once on the disk, synced says whether a
  // sync of the whole file system came since it was completed; stops at
  // the first failure, which is thrown, discarding the rest. Empties it.
  void NameGroup(std::vector<Pending>& group, bool synced);
  // Brings the group's data to the disk: true after one sync of the whole
  // file system; where that does not reach the files (FUSE), each is synced
  // by itself and its outcome kept with it. Reports nothing.
  bool SyncGroup(std::vector<Pending>& group) noexcept;
  // Waits until the result's data is on the disk; after a sync of the whole
  // file system, only for its own write-back.
  void MakeLast(Pending& result, bool fileSystemSynced);
  // Gives the result its name and closes it.
  void Name(Pending& result);
  // True where the file system cannot hold the name for its length.
  bool NameTooLong(const std::string& name) const;
  static constexpr std::size_t HiddenNameLength = 16;  // ".partitor-XXXXXX"
  std::string FreshHiddenName() const;
  // Opens a new file under a fresh hidden name, followed by suffix, as
  // begunHidden_; -1 with errno set where none could be made.
  int BeginHidden(const std::string& suffix, const OutputAccess& access);
  bool TakesPlainHiddenName() const;
  // Gives the file under the hidden name the name, which must be free
  // (else the failure 17 for path). Throws IoFailure.
  void MoveToFreeName(const std::string& hidden, const std::string& name, const std::string& path);
  // Throws the failure of giving the file under the hidden name its name:
  // "Invalid filename" where the file system refused the name itself.
  [[noreturn]] void ThrowForName(int problem, const std::string& hidden,
                                 const std::string& path) const;
  // Removes the hidden name of a result that is not to be named.
  void Discard(Pending& result) noexcept;

  std::string directory_;
  int directoryFd_ = -1;
  int directoryProblem_ = 0;        // why the directory could not be opened
  bool directoryReadable_ = false;  // opened for reading, so it can be synced
  std::size_t nameMax_ = 0;         // the file system's longest name; 0 where not known
  bool nameless_ = true;            // the file system makes nameless files
  bool namedAny_ = false;
  bool logOrdered_ = false;           // one log replays every change in order (XFS)
  bool syncsWholeFileSystem_ = true;  // a sync of the file system syncs its files
  std::size_t groupSize_ = 1;         // completed files that hold their descriptors for one sync
  bool overlapped_ = false;           // a group syncs while the next is written
  std::string namedUnsynced_;         // the first result named before a sync, if any
  std::string begunHidden_;           // the hidden name of the file begun, if it has one
  std::vector<Pending> completed_;
  std::vector<Pending> syncing_;  // the group whose sync runs meanwhile
  bool syncingSynced_ = false;    // how that sync went, once joined
  // Last, so that the sync ends before the files it syncs are closed.
  std::jthread sync_;
};

// Ends a writing run that a notice explains, the one way every engine
// does: the results completed so far get their names and are made to last,
// then the records are closed and the notice is shown.
template <typename... Records>
RunOutcome EndWithResults(ResultFiles& results, const NoticeHook& showNotice,
                          const std::string& notice, RunOutcome outcome, Records&... records) {
  results.Finish();
  return EndWithNotice(showNotice, notice, outcome, records...);
}
