// A run waits for its own results to reach the disk, not for what other
// programs have written there: on a busy disk a sync of the whole file
// system may take minutes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/fault_support.h"
#include "testsupport/loop_disk.h"
#include "testsupport/temp_dir.h"

#ifndef SYS_cachestat
#define SYS_cachestat 451
#endif

namespace {

constexpr std::size_t MiB = 1024 * 1024;
const std::vector<std::string> Ext4Options = {"-q"};

// The pages of the file that wait to be written, as the kernel counts them
// (cachestat, Linux 6.5 on); nothing where it does not.
std::optional<std::uint64_t> PendingPagesOf(const std::string& path) {
  struct {
    std::uint64_t offset = 0, length = 0;  // a length of 0: to the end
  } range;
  struct {
    std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
  } pages{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  const long got = ::syscall(SYS_cachestat, fd, &range, &pages, 0);
  ::close(fd);
  return got == 0 ? std::optional(pages.dirty + pages.writeback) : std::nullopt;
}

// Holds for the kernel's ext4: a sync of one file commits the log, which
// writes no other file's bytes that are not yet given blocks, as freshly
// written ones are not (delayed allocation). Another disk's file, written
// alike, tells whether something else synced every disk meanwhile.
TEST(OthersWrites, AJoinSyncsItsResultAloneAndLeavesOtherFilesWaitingAsTheyWere) {
  MOUNT_LOOP_DISK_OR_SKIP(disk, "ext4", 128 * MiB, Ext4Options);
  MOUNT_LOOP_DISK_OR_SKIP(elsewhere, "ext4", 128 * MiB, Ext4Options);
  const std::string bytes = PatternBytes(3 * MiB + 5);
  WriteFileBytes(*disk / "s.001", bytes.substr(0, 2 * MiB));
  WriteFileBytes(*disk / "s.002", bytes.substr(2 * MiB));
  SyncFileSystemOf(disk->Path());
  const std::string others = PatternBytes(16 * MiB, 2);
  WriteFileBytes(*disk / "other", others);
  WriteFileBytes(*elsewhere / "other", others);
  const std::optional<std::uint64_t> before = PendingPagesOf(*disk / "other");
  if (!before) {
    GTEST_SKIP() << "the kernel counts no file's pages waiting to be written (cachestat)";
  }
  ASSERT_GT(*before, 0u);

  const Seen seen = RunJoin(*disk / "s.001");
  EXPECT_EQ(seen.result, "Completed");
  EXPECT_TRUE(ReadFileBytes(*disk / "s.xxx") == bytes);
  if (PendingPagesOf(*elsewhere / "other").value_or(0) == 0) {
    GTEST_SKIP() << "something synced every disk during the join";
  }
  EXPECT_GT(PendingPagesOf(*disk / "other").value_or(0), 0u)
      << "the join waited for another file's bytes to reach the disk";
}

}  // namespace
