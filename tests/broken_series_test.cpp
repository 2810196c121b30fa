// A series that is not whole: the join rebuilds what comes before the
// fault, says what it left out, and is not "Completed", so that nobody
// takes the rebuilt file for the source. Nothing but its target changes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(BrokenSeries, AJoinSaysWhatItLeftOutAndChangesNothingElse) {
  const struct {
    const char* name;
    std::function<void(const std::string& piece3, const std::string& piece2)> breakIt;
    int joined;  // pieces in the target
    std::string notice;
  } rows[] = {
      {"the middle one of five removed",
       [](const std::string& piece3, const std::string&) { std::filesystem::remove(piece3); }, 2,
       "data.003 is missing; data.004 \u2026 data.005 were not joined; data.xxx holds data.001 to "
       "data.002"},
      {"a directory at the second",
       [](const std::string&, const std::string& piece2) {
         std::filesystem::remove(piece2);
         std::filesystem::create_directory(piece2);
         WriteFileBytes(piece2 + "/inside", "not a piece");
       },
       1,
       "data.002 is not a regular file; data.003 \u2026 data.005 were not joined; data.xxx holds "
       "data.001"},
      {"a link to itself at the second",
       [](const std::string&, const std::string& piece2) {
         std::filesystem::remove(piece2);
         ASSERT_EQ(::symlink("data.002", piece2.c_str()), 0);
       },
       1,
       "data.002 is not a regular file; data.003 \u2026 data.005 were not joined; data.xxx holds "
       "data.001"},
  };
  const std::string source = PatternBytes(4 * 1024 + 10);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / "data.bin", source);
    ASSERT_EQ(RunSplit(dir / "data.bin", 1), EndedWith("Completed"));  // data.001 to data.005
    row.breakIt(dir / "data.003", dir / "data.002");
    const Snapshot before = SnapshotOf(dir.Path());

    EXPECT_EQ(RunJoin(dir / "data.001"), EndedWith("Incomplete", {row.notice}));

    EXPECT_EQ(ReadFileBytes(dir / "data.xxx"), source.substr(0, row.joined * 1024));
    EXPECT_EQ(ChangedEntries(before, SnapshotOf(dir.Path())), std::set<std::string>{"data.xxx"});
  }
}

}  // namespace
