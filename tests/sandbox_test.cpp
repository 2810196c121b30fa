// A sandbox that answers the kernel's copy for the program: the copy is
// refused (EPERM, as seccomp filters of containers answer), or it returns 0
// as if the source had ended. Split and join still copy every byte. One that
// refuses new threads leaves the split to create every piece itself.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <set>
#include <string>

#include "tests/fault_support.h"
#include "testsupport/system_call_filter.h"
#include "testsupport/temp_dir.h"

namespace {

// Runs run in a child whose kernel copies get the answer.
Seen SeenUnderFilter(int answer, const std::function<Seen()>& run) {
  const auto seen = SeenInChild(
      [&] {
        if (!AnswerSystemCall(SYS_copy_file_range, answer)) {
          return EndedWith("no filter");
        }
        return run();
      },
      false);
  return seen.value_or(Seen{});
}

TEST(Sandbox, SplitAndJoinCopyEveryByteWhenTheKernelCopyIsAnswered) {
  const struct {
    const char* name;
    int answer;
  } rows[] = {{"refused with EPERM", EPERM}, {"returning 0", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string source = PatternBytes(3000);
    WriteFileBytes(dir / "data.zip", source);
    const Seen split = SeenUnderFilter(row.answer, [&] { return RunSplit(dir / "data.zip", 1); });
    if (split == EndedWith("no filter")) {
      GTEST_SKIP() << "the kernel takes no system-call filter here";
    }
    EXPECT_EQ(split, EndedWith("Completed"));
    EXPECT_EQ(ReadFileBytes(dir / "data.001"), source.substr(0, 1024));
    EXPECT_EQ(ReadFileBytes(dir / "data.002"), source.substr(1024, 1024));
    EXPECT_EQ(ReadFileBytes(dir / "data.003"), source.substr(2048));

    EXPECT_EQ(SeenUnderFilter(row.answer, [&] { return RunJoin(dir / "data.001"); }),
              EndedWith("Completed"));
    EXPECT_EQ(ReadFileBytes(dir / "data.xxx"), source);
  }
}

}  // namespace
