// Files of other users beside the run's: in a shared directory with the
// sticky bit (as /tmp), another user's file under a result's name is never
// emptied or replaced, though its mode lets anyone write it. A file that its
// owner may not write is replaced all the same, as the directory allows.
// A link of another user among the pieces of a join is not followed. The
// users are made-up ids; no account is needed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "vocabulary/failure.h"
#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"

namespace {

constexpr Identity User{5000, 5000};
constexpr Identity Other{5001, 5001};

void WriteOwned(const std::string& path, const std::string& bytes, const Identity& owner,
                mode_t mode) {
  WriteFileBytes(path, bytes);
  ASSERT_EQ(::chown(path.c_str(), owner.User, owner.Group), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(OtherUsers, AnotherUsersFileInAStickyDirectoryIsNeitherEmptiedNorReplaced) {
  const std::string theirs = "another user's data, open to all";
  const struct {
    const char* name;
    std::function<void(const TempDir& dir)> prepare;
    std::function<Seen(const TempDir& dir)> run;
    const char* named;  // by the failure: the other user's file
    std::set<std::string> changed;
  } rows[] = {
      {"a split onto their second piece",
       [&](const TempDir& dir) {
         WriteOwned(dir / "s.bin", PatternBytes(2500), User, 0644);
         WriteOwned(dir / "s.002", theirs, Other, 0666);
       },
       [](const TempDir& dir) { return RunSplit(dir / "s.bin", 1); },
       "s.002",
       // Their file is in the way of the name after s.001, which is
       // therefore not named either.
       {}},
      {"a join onto their s.ZZZ",
       [&](const TempDir& dir) {
         WriteOwned(dir / "s.001", PatternBytes(1024), User, 0644);
         WriteOwned(dir / "s.002", PatternBytes(10), User, 0644);
         WriteOwned(dir / "s.xxx", "taken", User, 0644);
         WriteOwned(dir / "s.YYY", "taken", User, 0644);
         WriteOwned(dir / "s.ZZZ", theirs, Other, 0666);
       },
       [](const TempDir& dir) { return RunJoin(dir / "s.001"); },
       "s.ZZZ",
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
    row.prepare(dir);
    const Snapshot before = SnapshotOf(dir.Path());

    const auto seen = SeenInChild([&] { return row.run(dir); }, User);
    if (!seen) {
      GTEST_SKIP() << "cannot become a made-up user here, so owners and modes do not apply";
    }

    EXPECT_EQ(*seen, FailedWith(ErrorCode::AccessDenied));
    EXPECT_EQ(seen->failedFile, row.named);
    EXPECT_EQ(ReadFileBytes(dir / row.named), theirs);
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), row.changed);
  }
}

TEST(OtherUsers, AJoinFollowsNoLinkOfAnotherUserAmongThePieces) {
  constexpr Identity DirectoryOwner{5002, 5002};
  const std::string pieces = PatternBytes(3 * 1024), secret = "the user's own secret";
  const struct {
    const char* name;
    Identity linkOwner;
    Seen seen;
    std::set<std::string> changed;
  } rows[] = {
      // Followed, it would put the user's secret into a file that the other
      // user may read.
      {"another user's",
       Other,
       EndedWith("Refused", {"data.004 is a symbolic link of another user, not followed"}),
       {}},
      {"the user's own", User, EndedWith("Completed"), {"data.xxx"}},
      {"the directory owner's", DirectoryOwner, EndedWith("Completed"), {"data.xxx"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir, privateDir;
    ASSERT_EQ(::chown(dir.Path().c_str(), DirectoryOwner.User, DirectoryOwner.Group), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
    ASSERT_EQ(::chmod(privateDir.Path().c_str(), 0755), 0);
    for (int number = 1; number <= 3; ++number) {
      WriteOwned(dir / ("data.00" + std::to_string(number)),
                 pieces.substr((number - 1) * 1024, 1024), User, 0604);
    }
    WriteOwned(privateDir / "secret", secret, User, 0600);
    const std::string link = dir / "data.004";
    ASSERT_EQ(RunInChild([&] {
                return BecomeUser(row.linkOwner) &&
                               ::symlink((privateDir / "secret").c_str(), link.c_str()) == 0
                           ? 0
                           : 1;
              }),
              0)
        << "the link's owner could not make it";
    const Snapshot before = SnapshotOf(dir.Path());

    const auto seen = SeenInChild([&] { return RunJoin(dir / "data.001"); }, User);
    if (!seen) {
      GTEST_SKIP() << "cannot become a made-up user here, so owners and modes do not apply";
    }

    EXPECT_EQ(*seen, row.seen);
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), row.changed);
    if (row.changed.contains("data.xxx")) {
      EXPECT_EQ(ReadFileBytes(dir / "data.xxx"), pieces + secret);
      EXPECT_EQ(PermissionBits(dir / "data.xxx"), 0600u) << "no wider than the secret";
    }
  }
}

TEST(OtherUsers, ASourceItsOwnerMayNotWriteIsSplitAgainOverItsPieces) {
  TempDir dir;
  ASSERT_EQ(::chown(dir.Path().c_str(), User.User, User.Group), 0);
  const std::string source = PatternBytes(2500);
  WriteOwned(dir / "s.bin", source, User, 0444);
  const auto splitIn = [&](std::uint32_t sizeKiB) {
    return SeenInChild([&] { return RunSplit(dir / "s.bin", sizeKiB); }, User);
  };

  const auto first = splitIn(1);
  if (!first) {
    GTEST_SKIP() << "cannot become a made-up user here, so owners and modes do not apply";
  }
  EXPECT_EQ(*first, EndedWith("Completed"));
  EXPECT_EQ(PermissionBits(dir / "s.001"), 0444u) << "the pieces may not be written either";
  EXPECT_EQ(splitIn(2),
            EndedWith("Incomplete", {"s.003, beyond the new series, is left as it was"}));
  EXPECT_EQ(ReadFileBytes(dir / "s.001"), source.substr(0, 2048));
  EXPECT_EQ(ReadFileBytes(dir / "s.002"), source.substr(2048));
  EXPECT_EQ(ReadFileBytes(dir / "s.003"), source.substr(2048));
}

}  // namespace
