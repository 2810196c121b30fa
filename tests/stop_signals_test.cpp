// A stop signal during a run: every engine stops where the step in which
// it came ends, with its files closed, and the signal travels with the
// failure to the top.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "checksum/checksum_engine.h"
#include "compare/compare_engine.h"
#include "vocabulary/stop_signals.h"
#include "join/join_engine.h"
#include "split/split_engine.h"
#include "testsupport/temp_dir.h"
#include "testsupport/watched_stop_signals.h"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

struct Stop {
  int signal = 0;  // none: the run was not stopped
  bool recordsClosed = false;
};

Stop StopOf(const std::function<void()>& run, std::initializer_list<const FileRecord*> records) {
  Stop stop;
  try {
    run();
  } catch (const Interrupted& interrupted) {
    stop.signal = interrupted.Signal();
  }
  stop.recordsClosed = true;
  for (const FileRecord* record : records) {
    stop.recordsClosed = stop.recordsClosed && !record->IsOpen();
  }
  return stop;
}

void NoNotice(const std::string& text) {
  ADD_FAILURE() << "notice: " << text;
}

// One engine's run over the files of dir, with the hook.
struct EngineRun {
  const char* name;
  std::function<Stop(const TempDir&, const ProgressHook&)> run;
};

const EngineRun Engines[] = {
    {"split",
     [](const TempDir& dir, const ProgressHook& hook) {
       SplitState state;
       state.SourcePath = dir / "source";
       state.SplitFileSize = 3000;  // the first step ends inside the third piece
       return StopOf([&] { SplitFile(state, {.ShowNotice = NoNotice, .Progress = hook}); },
                     {&state.SourceFile, &state.PieceFile});
     }},
    {"join",
     [](const TempDir& dir, const ProgressHook& hook) {
       JoinState state;
       ChooseFirstPiece(state, dir / "piece.001");
       const auto noText = [](const std::string&) {};
       return StopOf(
           [&] {
             JoinFiles(state, {NoNotice, noText, hook});
           },
           {&state.PieceFile, &state.TargetFile});
     }},
    {"compare",
     [](const TempDir& dir, const ProgressHook& hook) {
       CompareState state;
       state.File1Path = dir / "source";
       state.File2Path = dir / "copy";
       state.CompareResult = 7;
       Stop stop =
           StopOf([&] { CompareFiles(state, {.Progress = hook}); }, {&state.File1, &state.File2});
       EXPECT_EQ(state.CompareResult, 7) << "a stopped run has no result";
       return stop;
     }},
    {"checksum",
     [](const TempDir& dir, const ProgressHook& hook) {
       ChecksumState state;
       state.FilePath = dir / "source";
       return StopOf([&] { ComputeChecksum(state, {.Progress = hook}); }, {&state.ChecksumFile});
     }},
};

TEST(StopSignal, EveryEngineStopsWhereTheStepInWhichItCameEndsItsFilesClosed) {
  const TempDir dir;
  // Data, not holes, which a copy passes over at once.
  const std::string bytes = PatternBytes(ProgressStep + MiB);
  WriteFileBytes(dir / "source", bytes);
  WriteFileBytes(dir / "copy", bytes);
  WriteFileBytes(dir / "piece.001", bytes.substr(0, 5 * MiB));
  WriteFileBytes(dir / "piece.002", bytes.substr(5 * MiB));
  for (const EngineRun& engine : Engines) {
    for (const int signalNumber : StopSignalNumbers) {
      SCOPED_TRACE(std::string(engine.name) + ", SIG" + sigabbrev_np(signalNumber));
      const WatchedStopSignals watched;
      std::vector<std::uint64_t> heard;
      const ProgressHook hook = [&](std::uint64_t done, std::uint64_t) {
        heard.push_back(done);
        if (heard.size() == 1) {
          std::raise(signalNumber);
        }
      };
      const Stop stop = engine.run(dir, hook);
      EXPECT_EQ(stop.signal, signalNumber);
      EXPECT_TRUE(stop.recordsClosed);
      EXPECT_EQ(heard, std::vector<std::uint64_t>{ProgressStep}) << "nothing after the step";
      // Nothing is named after the stop, not even the pieces that were
      // complete and waited for their sync.
      EXPECT_EQ(NamesIn(dir.Path()),
                (std::vector<std::string>{"copy", "piece.001", "piece.002", "source"}));
    }
  }
  EXPECT_EQ(ReadFileBytes(dir / "source"), bytes);
}

}  // namespace
