// A disk that takes every write into its cache and fails some on the way to
// the disk: ext4 over a loop device whose image lies on a small tmpfs,
// sparse and far larger than it. Once the tmpfs is full, the blocks written
// back are lost and read as zeros. The loop device takes one page a
// request, since a newer kernel's (6.15 on) completes a larger one that the
// tmpfs stored in part as a success. A run that cannot make a result last
// names it, and no name leads to bytes that are not on the disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "split/piece_naming.h"
#include "tests/fault_support.h"
#include "testsupport/loop_disk.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr std::size_t MiB = 1024 * 1024;
// Longer than a result's write-back lags behind its writing, so that the
// join meets the failure while it writes, not only in its last sync.
constexpr std::size_t SourceBytes = 50 * MiB + 1000;
constexpr std::uint32_t PieceKiB = 2048;

// Room for the file system's own blocks, the source or its pieces, and
// about ten more MiB: less than any run here writes.
constexpr std::size_t TmpfsBytes = SourceBytes + 12 * MiB;
// One block group of 4 KiB blocks and no journal: the making of it writes
// the group's bitmaps and descriptors, and the use of every inode once
// (UseEveryInode) the rest of the inode table, so that every block of the
// file system's own is on the tmpfs before the data fills it.
constexpr std::size_t DiskBytes = 120 * MiB;
const std::vector<std::string> Ext4Options = {"-q", "-b",           "4096", "-N",       "64",
                                              "-O", "^has_journal", "-E",   "nodiscard"};

void UseEveryInode(const std::string& dir) {
  std::vector<std::string> names;
  for (int fd; (fd = ::open((dir + "/i" + std::to_string(names.size())).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) >= 0;) {
    ::close(fd);
    names.push_back(dir + "/i" + std::to_string(names.size()));
  }
  SyncFileSystemOf(dir);
  for (const std::string& name : names) {
    ::unlink(name.c_str());
  }
  SyncFileSystemOf(dir);
}

// Forgets the cached bytes of every file, so that what is read next from
// the disk at dir comes from the disk.
bool DropCaches(const std::string& dir) {
  SyncFileSystemOf(dir);
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  const bool dropped = fd >= 0 && ::write(fd, "3", 1) == 1;
  if (fd >= 0) {
    ::close(fd);
  }
  return dropped;
}

std::uint64_t FreeBytes(const std::string& path) {
  struct statvfs disk {};
  return ::statvfs(path.c_str(), &disk) == 0 ? std::uint64_t{disk.f_bavail} * disk.f_frsize : 0;
}

// The bytes of the file as the disk holds them now; a disk that lost them
// may refuse to read them back, which is told instead.
std::string ReadBack(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes;
  char chunk[1 << 16];
  ssize_t got = fd < 0 ? -1 : 0;
  while (fd >= 0 && (got = ::read(fd, chunk, sizeof chunk)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  if (fd >= 0) {
    ::close(fd);
  }
  return got < 0 ? "(cannot be read: " + std::string(std::strerror(errno)) + ")" : bytes;
}

// The pieces s.001, s.002, ... as far as they go, one after the other.
std::string BytesOfThePieces(const std::string& dir, std::set<std::string>& names) {
  std::string bytes;
  for (int number = 1; PathExists(dir + "/s." + PieceNumberText(number)); ++number) {
    names.insert("s." + PieceNumberText(number));
    bytes += ReadBack(dir + "/s." + PieceNumberText(number));
  }
  return bytes;
}

TEST(WriteBack, AResultNotOnTheDiskIsNamedInTheFailureAndNeverUnderItsName) {
  constexpr std::size_t PieceBytes = PieceKiB * 1024;
  const std::string source = PatternBytes(SourceBytes);
  const auto writePieces = [&](const std::string& dir) {
    for (std::size_t at = 0, number = 1; at <= SourceBytes; at += PieceBytes, ++number) {
      WriteFileBytes(dir + "/s." + PieceNumberText(static_cast<int>(number)),
                     source.substr(at, PieceBytes));
    }
  };
  const struct {
    const char* name;
    std::function<void(const std::string& dir)> prepare;
    std::function<Seen(const std::string& dir)> run;
    const char* named;  // by the failure; for the split, the first piece without a name
  } rows[] = {
      {"split", [&](const std::string& dir) { WriteFileBytes(dir + "/s.bin", source); },
       [](const std::string& dir) { return RunSplit(dir + "/s.bin", PieceKiB); }, nullptr},
      {"join", writePieces, [](const std::string& dir) { return RunJoin(dir + "/s.001"); },
       "s.xxx"},
      {"join over s.ZZZ",
       [&](const std::string& dir) {
         writePieces(dir);
         for (const char* taken : {"/s.xxx", "/s.YYY", "/s.ZZZ"}) {
           WriteFileBytes(dir + taken, "an older join");
         }
       },
       [](const std::string& dir) { return RunJoin(dir + "/s.001"); }, "s.ZZZ"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MOUNT_SMALL_DISK_OR_SKIP(tmpfs, TmpfsBytes);
    std::string whyNot;
    const auto disk = LoopDisk::MountIn(tmpfs->Path(), "ext4", DiskBytes, Ext4Options, whyNot);
    if (!disk) {
      GTEST_SKIP() << "no ext4 disk on a loop device over a small disk: " << whyNot;
    }
    UseEveryInode(disk->Path());
    row.prepare(disk->Path());
    SyncFileSystemOf(disk->Path());
    ASSERT_LT(FreeBytes(tmpfs->Path()), SourceBytes) << "the run's writes must not all fit";
    const Snapshot before = SnapshotOf(disk->Path());

    const Seen seen = row.run(disk->Path());
    EXPECT_EQ(seen.result, "") << "a failure ends the run";
    const std::string& named = seen.failedFile;

    if (!DropCaches(disk->Path())) {
      GTEST_SKIP() << "cannot drop the page cache here, so lost blocks would still be read";
    }
    std::set<std::string> pieces;
    const std::string inPieces = BytesOfThePieces(disk->Path(), pieces);
    if (row.named) {
      EXPECT_EQ(named, row.named);
      ASSERT_TRUE(inPieces == source) << "the pieces are on the disk";
      EXPECT_EQ(ChangedEntries(before, SnapshotOf(disk->Path())), std::set<std::string>{})
          << "no target under its name; an old s.ZZZ as it was";
    } else {
      ASSERT_TRUE(ReadBack(*disk / "s.bin") == source) << "the source is on the disk";
      EXPECT_EQ(named, "s." + PieceNumberText(static_cast<int>(pieces.size()) + 1));
      ASSERT_TRUE(inPieces.size() == pieces.size() * PieceBytes &&
                  inPieces == source.substr(0, inPieces.size()))
          << "a piece under its name holds bytes that are not the source's";
      EXPECT_EQ(ChangedEntries(before, SnapshotOf(disk->Path())), pieces);
    }
  }
}

}  // namespace
