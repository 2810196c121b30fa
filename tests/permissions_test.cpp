// A private file's pieces, and the file rebuilt from them, are as private as
// it is: each gets its source's read and write bits, less the umask, also
// where an older file of that name is emptied and rewritten.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/fault_support.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(Permissions, PiecesAndTheRebuiltFileKeepTheSourcesBits) {
  const struct {
    const char* name;
    unsigned source;
    mode_t umask;
    unsigned expected;
  } rows[] = {
      {"a private key", 0600, 022, 0600},
      {"readable by the group", 0640, 022, 0640},
      {"the umask takes away", 0666, 077, 0600},
      {"a program's bits are not passed on", 0755, 022, 0644},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / "key.pem", PatternBytes(2500));
    ASSERT_EQ(::chmod((dir / "key.pem").c_str(), row.source), 0);
    // Older files under the names, open to all.
    for (const char* name : {"key.001", "key.003"}) {
      WriteFileBytes(dir / name, "old");
      ASSERT_EQ(::chmod((dir / name).c_str(), 0666), 0);
    }
    const mode_t old = ::umask(row.umask);
    const Seen split = RunSplit(dir / "key.pem", 1);
    const Seen join = RunJoin(dir / "key.001");
    WriteFileBytes(dir / "key.YYY", "taken");
    WriteFileBytes(dir / "key.ZZZ", "open to all");
    ::chmod((dir / "key.ZZZ").c_str(), 0666);
    const Seen replacingJoin = RunJoin(dir / "key.001");
    ::umask(old);
    EXPECT_EQ(split, EndedWith("Completed"));
    EXPECT_EQ(join, EndedWith("Completed"));
    EXPECT_EQ(replacingJoin, EndedWith("Completed"));
    for (const char* name : {"key.001", "key.002", "key.003", "key.xxx", "key.ZZZ"}) {
      EXPECT_EQ(PermissionBits(dir / name), row.expected) << name;
    }
  }
}

}  // namespace
