#include "publish/result_files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <random>
#include <utility>

#include "fileio/descriptors.h"
#include "fileio/path_names.h"
#include "fileio/system_calls.h"
#include "vocabulary/failure.h"
#include "vocabulary/stop_signals.h"

namespace {

// Completed files wait for their names in groups of up to this many: the
// disk is synced once for a group, not once for each file.
constexpr std::size_t GroupSize = 64;
// What a waiting group leaves free under the descriptor limit: the result
// begun next, the run's locks, a file it reads on the way (a manifest), and
// what a library opens for a moment.
constexpr std::size_t KeptFree = 8;
// The threads that sync a group's files where each is synced by itself.
constexpr std::size_t SyncThreads = 4;

// The errors of link that mean "no second names here".
bool NoSecondNames(int errnoValue) {
  return errnoValue == EPERM || errnoValue == EOPNOTSUPP || errnoValue == ENOSYS ||
         errnoValue == EMLINK;
}

// The errors with which the sticks' drivers refuse a name: FAT's EPERM,
// exFAT's ENOENT, and the kernel's own.
bool MayBeARefusedName(int errnoValue) {
  return errnoValue == EPERM || errnoValue == ENOENT || errnoValue == EINVAL ||
         errnoValue == EILSEQ || errnoValue == ENAMETOOLONG;
}

// The errors of open(O_TMPFILE) that mean "no nameless files here".
bool NoNamelessFiles(int errnoValue) {
  return errnoValue == EOPNOTSUPP || errnoValue == EISDIR || errnoValue == EINVAL ||
         errnoValue == ENOSYS || errnoValue == EPERM;
}

// A byte inside a UTF-8 sequence, after its first.
bool ContinuesUtf8(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The name's length as a limit in UTF-16 units (exFAT's, NTFS's) counts
// it, never more than its bytes (ext4's): a byte that continues a UTF-8
// sequence counts nothing, one that starts a four-byte sequence two.
std::size_t Utf16UnitsOf(const std::string& name) {
  std::size_t units = 0;
  for (const char c : name) {
    units += ContinuesUtf8(c) ? 0 : (static_cast<unsigned char>(c) & 0xF8) == 0xF0 ? 2 : 1;
  }
  return units;
}

std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

[[noreturn]] void Throw(int errnoValue, const std::string& path) {
  throw IoFailure::FromErrno(errnoValue, path);
}

}  // namespace

ResultFiles::ResultFiles(std::string_view resultPath)
    : directory_(DirectoryOf(SystemName(resultPath))) {
  if (resultPath.empty()) {
    return;
  }
  const int flags = O_DIRECTORY | O_CLOEXEC;
  directoryFd_ = RetryInterrupted([&] { return ::open(directory_.c_str(), flags | O_RDONLY); });
  directoryReadable_ = directoryFd_ >= 0;
  if (!directoryReadable_) {
    // A directory that may be written but not listed still takes files.
    directoryFd_ = RetryInterrupted([&] { return ::open(directory_.c_str(), flags | O_PATH); });
  }
  // Kept for the first result, which names the failure; errno will not be.
  directoryProblem_ = directoryFd_ < 0 ? errno : 0;
  // A nameless file is named through its descriptor's link in /proc.
  nameless_ = ::access("/proc/self/fd", X_OK) == 0;
  struct statfs fileSystem {};
  const bool statted = directoryFd_ >= 0 && ::fstatfs(directoryFd_, &fileSystem) == 0;
  nameMax_ = statted ? static_cast<std::size_t>(fileSystem.f_namelen) : 0;
  const bool fileSystemKnown = directoryReadable_ && statted;
  logOrdered_ = fileSystemKnown && fileSystem.f_type == XFS_SUPER_MAGIC;
  // The kernel answers a sync of a FUSE mount with success whether or not
  // the driver can be asked for one; only a sync of each file reaches the
  // driver, which then tells the failures of its writes (sshfs sends them
  // over the network after the call).
  syncsWholeFileSystem_ = !fileSystemKnown || fileSystem.f_type != FUSE_SUPER_MAGIC;
  // Counted once the directory is open: under a low limit the groups are
  // smaller, never the run refused. Two are open at once, one syncing,
  // where there are descriptors for two.
  const std::size_t spare = SpareDescriptors(KeptFree, 2 * GroupSize);
  overlapped_ = spare >= 2;
  groupSize_ = overlapped_ ? spare / 2 : 1;
}

ResultFiles::~ResultFiles() {
  if (!begunHidden_.empty()) {
    ::unlinkat(directoryFd_, begunHidden_.c_str(), 0);
  }
  try {
    NameCompleted();
  } catch (...) {
    // The run is ending on a failure of its own, or the memory ran out;
    // what could not be named is discarded below.
  }
  for (Pending& result : completed_) {
    Discard(result);
  }
  if (directoryFd_ >= 0) {
    if (!namedUnsynced_.empty()) {
      ::syncfs(directoryFd_);
    }
    if (namedAny_ && directoryReadable_) {
      ::fsync(directoryFd_);
    }
    ::close(directoryFd_);
  }
}

std::string ResultFiles::FreshHiddenName() const {
  static std::minstd_rand generator{std::random_device{}()};
  static constexpr char Letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = ".partitor-";
  for (std::size_t i = name.size(); i < HiddenNameLength; ++i) {
    name += Letters[generator() % (sizeof Letters - 1)];
  }
  return name;
}

OutputObstacle ResultFiles::Begin(FileRecord& record, const OutputAccess& access) {
  begunHidden_.clear();
  if (directoryFd_ < 0) {
    Throw(directoryProblem_, record.Path());
  }
  const std::string name = FileNameOf(record.Path());
  if (NameTooLong(name)) {
    throw IoFailure::NameRefused(ENAMETOOLONG, record.Path());
  }
  const int flags = O_RDWR | O_CLOEXEC;
  int fd = -1;
  if (nameless_) {
    fd = RetryInterrupted(
        [&] { return ::openat(directoryFd_, ".", flags | O_TMPFILE, access.FinalBits()); });
    if (fd < 0 && NoNamelessFiles(errno)) {
      nameless_ = false;
    }
  }
  if (!nameless_) {
    // The hidden name ends in the final one, or as much of its end as
    // fits: a name whose characters the file system refuses (FAT's) is
    // told before a byte is written, by the file system's own answer, seen
    // against a hidden name it takes.
    const std::size_t room = NAME_MAX - HiddenNameLength - 1;
    std::size_t from = name.size() > room ? name.size() - room : 0;
    while (from != 0 && from < name.size() && ContinuesUtf8(name[from])) {
      ++from;  // never from inside a UTF-8 sequence
    }
    const bool carriesName = from < name.size();
    fd = BeginHidden(carriesName ? std::string("-").append(name, from) : std::string(), access);
    if (fd < 0 && carriesName && MayBeARefusedName(errno)) {
      const int problem = errno;
      if (TakesPlainHiddenName()) {
        begunHidden_.clear();
        throw IoFailure::NameRefused(problem, record.Path());
      }
    }
  }
  if (fd < 0) {
    const int problem = errno;
    begunHidden_.clear();
    if (problem == ENOSPC || problem == EDQUOT) {
      return OutputObstacle::NoRoom;
    }
    Throw(problem, record.Path());
  }
  AdoptResult(record, fd);
  access.GiveTo(record);
  return OutputObstacle::None;
}

bool ResultFiles::NameTooLong(const std::string& name) const {
  if (nameMax_ != 0 && Utf16UnitsOf(name) > nameMax_) {
    return true;
  }
  // A name longer than a hidden name carries is not seen by the file system
  // before it is given; its lookup tells where it counts bytes.
  struct stat there {};
  return name.size() + HiddenNameLength + 1 > NAME_MAX &&
         ::fstatat(directoryFd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENAMETOOLONG;
}

// Seen by a directory rather than a file: a FUSE driver hears of a file's
// close only after close returns, and keeps a file removed before that
// under a name of its own (".fuse_hidden…") until it does. Where not,
// errno tells why.
bool ResultFiles::TakesPlainHiddenName() const {
  const std::string probe = FreshHiddenName();
  if (::mkdirat(directoryFd_, probe.c_str(), 0700) != 0) {
    return errno == EEXIST;
  }
  ::unlinkat(directoryFd_, probe.c_str(), AT_REMOVEDIR);
  return true;
}

int ResultFiles::BeginHidden(const std::string& suffix, const OutputAccess& access) {
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    begunHidden_ = FreshHiddenName() + suffix;
    fd = RetryInterrupted([&] {
      return ::openat(directoryFd_, begunHidden_.c_str(),
                      O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW, access.CreationBits());
    });
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  return fd;
}

void ResultFiles::Complete(FileRecord& record, Naming naming) {
  if (!record.IsOpen()) {
    throw IoFailure(ErrorCode::NotOpen);
  }
  Pending result{std::move(record), std::exchange(begunHidden_, {}), naming, std::nullopt};
  AssignPath(record, result.File.Path());
  // The names keep the order of completion; a sync under way covers no
  // name given after it began.
  if (logOrdered_ && completed_.empty() && !sync_.joinable() &&
      HoldsOnlySharedBlocks(result.File)) {
    if (namedUnsynced_.empty()) {
      namedUnsynced_ = result.File.Path();
    }
    try {
      Name(result);
    } catch (...) {
      Discard(result);
      throw;
    }
    return;
  }
  // Only a start: the wait comes when the file is named, by then mostly done.
  ::sync_file_range(DescriptorOf(result.File), 0, 0, SYNC_FILE_RANGE_WRITE);
  completed_.push_back(std::move(result));
  if (completed_.size() < groupSize_) {
    return;
  }
  if (overlapped_) {
    NameSynced();
    StartSync();
  } else {
    NameCompleted();
  }
}

void ResultFiles::Finish() {
  NameCompleted();
  // Should the sync fail, that of the directory still forces the log as
  // far as the last name; only its failure says the names may not last.
  const bool unsynced = !namedUnsynced_.empty() && ::syncfs(directoryFd_) != 0;
  if (namedAny_ && directoryReadable_ &&
      RetryInterrupted([&] { return ::fsync(directoryFd_); }) != 0) {
    Throw(errno, unsynced ? namedUnsynced_ : directory_);
  }
  namedUnsynced_.clear();
  namedAny_ = false;
}

void ResultFiles::NameCompleted() {
  NameSynced();
  if (!completed_.empty()) {
    NameGroup(completed_, SyncGroup(completed_));
  }
}

void ResultFiles::StartSync() {
  syncing_ = std::exchange(completed_, {});
  sync_ = std::jthread([this] {
    BlockStopSignalsInThisThread();
    syncingSynced_ = SyncGroup(syncing_);
  });
}

void ResultFiles::NameSynced() {
  if (!sync_.joinable()) {
    return;
  }
  sync_.join();
  try {
    NameGroup(syncing_, syncingSynced_);
  } catch (...) {
    // Nor is any file completed after the one that failed.
    for (Pending& later : completed_) {
      Discard(later);
    }
    completed_.clear();
    throw;
  }
}

void ResultFiles::NameGroup(std::vector<Pending>& group, bool synced) {
  // One sync of the whole file system puts the group's data and its
  // metadata on the disk together, with one flush of the disk's cache
  // instead of one per file; each file is then asked for its own
  // write-back failures. Where the file system cannot be synced so (a
  // sandbox), each file is synced by itself.
  if (synced) {
    namedUnsynced_.clear();  // the sync took their names along
  }
  std::size_t named = 0;
  try {
    for (; named < group.size(); ++named) {
      MakeLast(group[named], synced);
      Name(group[named]);
    }
  } catch (...) {
    // Neither the file that failed nor any after it is named, not even by
    // the destructor: a second sync of the file would find its write-back
    // failure reported already and succeed, its bytes lost all the same.
    for (; named < group.size(); ++named) {
      Discard(group[named]);
    }
    group.clear();
    throw;
  }
  group.clear();
}

bool ResultFiles::SyncGroup(std::vector<Pending>& group) noexcept {
  // A file alone is synced by itself: one flush of the disk's cache either
  // way, and a sync of the file system would wait for the pending writes of
  // every other program there too.
  if (syncsWholeFileSystem_ && group.size() > 1) {
    return ::syncfs(DescriptorOf(group.front().File)) == 0;
  }
  // FUSE drivers that serve requests on several threads (sshfs, fusefat)
  // take the syncs side by side; the others take them in turn as before.
  std::atomic<std::size_t> next{0};
  const auto syncRest = [&] {
    for (std::size_t at = 0; (at = next.fetch_add(1)) < group.size();) {
      // A stop signal is heard when the file is named, after its sync.
      int synced = 0;
      while ((synced = ::fdatasync(DescriptorOf(group[at].File))) != 0 && errno == EINTR) {
      }
      group[at].OwnSync = synced == 0 ? 0 : errno;
    }
  };
  std::vector<std::jthread> helpers;
  try {
    while (helpers.size() + 1 < std::min(SyncThreads, group.size())) {
      helpers.emplace_back([&] {
        BlockStopSignalsInThisThread();
        syncRest();
      });
    }
  } catch (...) {
    // Fewer threads, or none: this one syncs what they leave.
  }
  syncRest();
  return false;
}

void ResultFiles::MakeLast(Pending& result, bool fileSystemSynced) {
  if (result.OwnSync) {
    if (*result.OwnSync != 0) {
      Throw(*result.OwnSync, result.File.Path());
    }
    return;
  }
  const int fd = DescriptorOf(result.File);
  constexpr unsigned WriteAndWait =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (RetryInterrupted([&] {
        return fileSystemSynced ? ::sync_file_range(fd, 0, 0, WriteAndWait) : ::fdatasync(fd);
      }) != 0) {
    Throw(errno, result.File.Path());
  }
}

void ResultFiles::Name(Pending& result) {
  // Nothing is named once the person asked the run to stop.
  StopIfAsked();
  FileRecord& file = result.File;
  const int fd = DescriptorOf(file);
  const std::string name = FileNameOf(file.Path());
  const bool replacing = result.HowNamed == Naming::Replacing;
  if (result.HiddenName.empty()) {
    const std::string link = DescriptorPath(fd);
    const auto linkAs = [&](const std::string& as) {
      return ::linkat(AT_FDCWD, link.c_str(), directoryFd_, as.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (!linkAs(name)) {
      if (errno != EEXIST || !replacing) {
        Throw(errno, file.Path());
      }
      // A name that is taken is replaced in one step, from a hidden name.
      for (result.HiddenName = FreshHiddenName(); !linkAs(result.HiddenName);
           result.HiddenName = FreshHiddenName()) {
        if (errno != EEXIST) {
          result.HiddenName.clear();
          Throw(errno, file.Path());
        }
      }
    }
  } else if (!replacing) {
    MoveToFreeName(result.HiddenName, name, file.Path());
    result.HiddenName.clear();
  }
  if (!result.HiddenName.empty()) {
    if (::renameat(directoryFd_, result.HiddenName.c_str(), directoryFd_, name.c_str()) != 0) {
      Throw(errno, file.Path());
    }
    result.HiddenName.clear();
  }
  namedAny_ = true;
  CloseFile(file);
}

void ResultFiles::MoveToFreeName(const std::string& hidden, const std::string& name,
                                 const std::string& path) {
  // A second name, then the hidden one gone: the name is taken only if free.
  if (::linkat(directoryFd_, hidden.c_str(), directoryFd_, name.c_str(), 0) == 0) {
    ::unlinkat(directoryFd_, hidden.c_str(), 0);
    return;
  }
  if (!NoSecondNames(errno)) {
    ThrowForName(errno, hidden, path);
  }
  // exFAT and FAT make no second names: a rename that will not replace.
  if (::renameat2(directoryFd_, hidden.c_str(), directoryFd_, name.c_str(), RENAME_NOREPLACE) ==
      0) {
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    ThrowForName(errno, hidden, path);
  }
  // Where rename cannot refuse to replace either, the name is looked at
  // first. A file that another program makes under it between the look and
  // the rename is replaced: the one race left, on such file systems only.
  struct stat there {};
  if (::fstatat(directoryFd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    Throw(EEXIST, path);
  }
  if (errno != ENOENT) {
    Throw(errno, path);
  }
  if (::renameat(directoryFd_, hidden.c_str(), directoryFd_, name.c_str()) != 0) {
    ThrowForName(errno, hidden, path);
  }
}

void ResultFiles::ThrowForName(int problem, const std::string& hidden,
                               const std::string& path) const {
  // The drivers of sticks answer a name they cannot hold in their own ways:
  // FAT with EPERM (where a rename of the run's own file to a free name has
  // no other cause, and the driver may have dropped the file), exFAT with
  // ENOENT (the name itself missing only while the hidden file is there).
  struct stat there {};
  const bool nameRefused = problem == EINVAL || problem == EILSEQ || problem == EPERM ||
                           (problem == ENOENT && ::fstatat(directoryFd_, hidden.c_str(), &there,
                                                           AT_SYMLINK_NOFOLLOW) == 0);
  if (nameRefused) {
    throw IoFailure::NameRefused(problem, path);
  }
  Throw(problem, path);
}

void ResultFiles::Discard(Pending& result) noexcept {
  if (!result.HiddenName.empty()) {
    ::unlinkat(directoryFd_, result.HiddenName.c_str(), 0);
    result.HiddenName.clear();
  }
}
