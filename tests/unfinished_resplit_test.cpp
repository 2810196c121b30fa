// A split over the pieces of an earlier one that does not complete, however
// it ends: the names it leaves never make a series that joins as whole from
// pieces of two sources, an earlier manifest stays as it was to condemn the
// mix, and every name holds a whole piece of one source or the other.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fileio/path_names.h"
#include "join/join_engine.h"
#include "series/manifest.h"
#include "split/piece_naming.h"
#include "split/split_engine.h"
#include "tests/fault_support.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"
#include "testsupport/watched_stop_signals.h"
#include "vocabulary/failure.h"
#include "vocabulary/progress.h"

namespace {

constexpr std::uint32_t PieceKiB = 64;
constexpr std::size_t PieceBytes = PieceKiB * 1024;
// Enough pieces that a group of them is named before the first progress
// step, where each run below is ended.
constexpr std::size_t OldPieces = 200;
static_assert(ProgressStep / PieceBytes < OldPieces - 50);

// How the run ends, at its first progress step.
enum class End { Stop, Failure, ChangedSource, FullDisk, Killed };

struct EndCase {
  const char* name;
  End end;
};

// The first progress step of the run in a child ends it as the case says.
ProgressHook EndingHook(End end, const std::string& source, const std::string& base,
                        const std::string& filler) {
  return [=, first = true](std::uint64_t, std::uint64_t) mutable {
    if (!std::exchange(first, false)) {
      return;
    }
    switch (end) {
      case End::Stop:
        ::raise(SIGINT);
        break;
      case End::Failure:
        throw IoFailure::FromErrno(EIO, source);
      case End::ChangedSource: {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
        const char byte = 'x';
        (void)::pwrite(fd, &byte, 1, 0);
        ::close(fd);
        break;
      }
      case End::FullDisk: {
        // The old pieces' room stays taken as they are removed: the child
        // holds them open to its end.
        for (int number = 1; number <= MaxPieceNumber; ++number) {
          (void)::open(BasedPiecePath(base, number).c_str(), O_RDONLY | O_CLOEXEC);
        }
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(64 * 1024, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
        break;
      }
      case End::Killed:
        ::raise(SIGKILL);
    }
  };
}

class UnfinishedResplit : public testing::TestWithParam<EndCase> {};

TEST_P(UnfinishedResplit, LeavesNoSeriesThatJoinsAsWholeFromTwoSources) {
  const End end = GetParam().end;
  TempDir dir;
  // The pieces lie on a disk of their own where it is to fill up, beside
  // the source elsewhere.
  std::string whyNot;
  const std::optional<SmallDisk> disk =
      end == End::FullDisk ? SmallDisk::Mount((OldPieces + 80) * PieceBytes, whyNot) : std::nullopt;
  if (end == End::FullDisk && !disk) {
    GTEST_SKIP() << "no small disk for a full-disk test: " << whyNot;
  }
  const std::string base = disk ? *disk / "data" : dir / "data";
  const std::string source = dir / "data.bin";
  const std::string filler = disk ? *disk / "filler" : "";

  const std::string oldBytes = PatternBytes(OldPieces * PieceBytes - 100, 1);
  const struct {
    const char* name;
    std::string bytes;
  } lengths[] = {
      {"a shorter series", PatternBytes((OldPieces - 50) * PieceBytes - 50, 2)},
      {"as many pieces", PatternBytes(OldPieces * PieceBytes - 70, 3)},
      {"a longer series", PatternBytes((OldPieces + 50) * PieceBytes - 30, 4)},
  };
  for (const bool earlierManifest : {false, true}) {
    for (const auto& length : lengths) {
      SCOPED_TRACE(std::string(earlierManifest ? "with" : "without") + " an earlier manifest, " +
                   length.name);
      for (int number = 1; number <= MaxPieceNumber; ++number) {
        ::unlink(BasedPiecePath(base, number).c_str());
      }
      ::unlink(ManifestPathOf(base).c_str());
      WriteFileBytes(source, oldBytes);
      const auto split = [&](bool manifest, const ProgressHook& hook) {
        SplitState state;
        state.SourcePath = source;
        state.PieceBase = base;
        state.SplitFileSize = PieceKiB;
        state.WriteManifest = manifest;
        return SplitFile(state, {[](const std::string&) {}, hook});
      };
      ASSERT_EQ(split(earlierManifest, {}), RunOutcome::Completed);
      const std::string manifest =
          earlierManifest ? ReadFileBytes(ManifestPathOf(base)) : std::string();
      WriteFileBytes(source, length.bytes);

      const int status = RunInChild([&] {
        const WatchedStopSignals watched;
        try {
          return split(false, EndingHook(end, source, base, filler)) == RunOutcome::Completed ? 1
                                                                                              : 0;
        } catch (const Failure&) {
          return 0;
        }
      });
      ASSERT_EQ(status, end == End::Killed ? -1 : 0) << "the run ended, not completed";
      ::unlink(filler.c_str());

      // Every name holds a whole piece of the one source or the other.
      for (int number = 1; number <= MaxPieceNumber; ++number) {
        const std::string piece = BasedPiecePath(base, number);
        if (!PathExists(piece)) {
          continue;
        }
        const std::string bytes = ReadFileBytes(piece);
        const std::size_t at = (number - 1) * PieceBytes;
        const bool ofOld = at < oldBytes.size() && bytes == oldBytes.substr(at, PieceBytes);
        const bool ofNew = at < length.bytes.size() && bytes == length.bytes.substr(at, PieceBytes);
        EXPECT_TRUE(ofOld || ofNew) << FileNameOf(piece) << " is no whole piece of either";
      }
      if (earlierManifest) {
        EXPECT_EQ(ReadFileBytes(ManifestPathOf(base)), manifest) << "it stays as it was";
      }
      // Rebuilt off the small disk, which has no room for it.
      JoinState join;
      ChooseFirstPiece(join, BasedPiecePath(base, 1));
      join.TargetPath = dir / "joined";
      join.TargetNamed = true;
      std::optional<RunOutcome> joined;
      try {
        joined = JoinFiles(join, {[](const std::string&) {}, [](const std::string&) {}, {}});
      } catch (const Failure&) {
      }
      EXPECT_NE(joined, RunOutcome::Completed) << "a join takes the pieces for a whole series";
      ::unlink(join.TargetPath.c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UnfinishedResplit,
    testing::Values(EndCase{"Stop", End::Stop}, EndCase{"Failure", End::Failure},
                    EndCase{"ChangedSource", End::ChangedSource},
                    EndCase{"FullDisk", End::FullDisk}, EndCase{"Killed", End::Killed}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
