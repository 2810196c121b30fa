// A disk that fails reads or writes in the middle of a run: the failure
// names the file whose call failed, so that nobody throws away a good source
// or piece for it.

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "vocabulary/failure.h"
#include "fileio/path_names.h"
#include "vocabulary/progress.h"
#include "join/join_engine.h"
#include "split/split_engine.h"
#include "testsupport/system_call_filter.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"

namespace {

// The progress hook hears the end of every piece of this size.
constexpr std::uint64_t PieceBytes = ProgressStep;

using Engine = std::function<void(const std::string& dir, const ProgressHook& hook)>;

void Split(const std::string& dir, const ProgressHook& hook) {
  SplitState state;
  state.FileChosen = true;
  state.SourcePath = dir + "/s.bin";
  state.SplitFileSize = static_cast<std::uint32_t>(PieceBytes / 1024);
  SplitFile(state, {[](const std::string&) {}, hook});
}

void Join(const std::string& dir, const ProgressHook& hook) {
  JoinState state;
  ChooseFirstPiece(state, dir + "/s.001");
  JoinFiles(state, {[](const std::string&) {}, [](const std::string&) {}, hook});
}

// The join when ".xxx" and ".YYY" are taken: its new file takes the place
// of the old ".ZZZ" at the end.
void JoinReplacingZZZ(const std::string& dir, const ProgressHook& hook) {
  for (const char* taken : {"/s.xxx", "/s.YYY", "/s.ZZZ"}) {
    WriteFileBytes(dir + taken, "an older join");
  }
  Join(dir, hook);
}

// Runs run in a child in which, from the end of the second piece on, the
// kernel's copy and call fail with EIO, as on a failing disk; the name of
// the file that the failure names.
std::string NamedAfterTwoPieces(const Engine& run, const std::string& dir, long call) {
  return AnswerInChild(
      {"no filter", "two pieces never ended", "no failure", "s.bin", "s.001", "s.002", "s.003",
       "s.xxx", "s.ZZZ"},
      [&]() -> std::string {
        std::optional<bool> filtered;
        const ProgressHook failFromThirdPiece = [&](std::uint64_t done, std::uint64_t) {
          if (done == 2 * PieceBytes) {
            filtered = AnswerSystemCall(SYS_copy_file_range, EIO) && AnswerSystemCall(call, EIO);
          }
        };
        std::string named = "no failure";
        try {
          run(dir, failFromThirdPiece);
        } catch (const IoFailure& failure) {
          named = FileNameOf(failure.Path());
        }
        if (!filtered) {
          return "two pieces never ended";
        }
        return *filtered ? named : "no filter";
      });
}

TEST(FailingDisk, EachFailureNamesTheFileWhoseCallFailed) {
  const struct {
    const char* name;
    Engine run;
    long call;
    std::string named;
  } rows[] = {
      {"split, a piece's write", Split, SYS_write, "s.003"},
      {"split, the source's read", Split, SYS_read, "s.bin"},
      {"join, the target's write", Join, SYS_write, "s.xxx"},
      // The join reads each piece until a read finds its end.
      {"join, the read that looks for a piece's end", Join, SYS_read, "s.002"},
      // A write-back failure: the first piece not yet on the disk, the
      // rebuilt file, the file that would have replaced the old ".ZZZ".
      // A group of files waits for its write-back after the file system's
      // sync, a file alone in its own sync.
      {"split, the pieces' sync", Split, SYS_sync_file_range, "s.001"},
      {"join, the rebuilt file's sync", Join, SYS_fdatasync, "s.xxx"},
      {"join over s.ZZZ, the new file's sync", JoinReplacingZZZ, SYS_fdatasync, "s.ZZZ"},
  };
  const std::string source = PatternBytes(2 * PieceBytes + 1000);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFileBytes(dir / "s.bin", source);
    Split(dir.Path(), {});
    const std::string named = NamedAfterTwoPieces(row.run, dir.Path(), row.call);
    if (named == "no filter") {
      GTEST_SKIP() << "the kernel takes no system-call filter here";
    }
    EXPECT_EQ(named, row.named);
  }
}

}  // namespace
