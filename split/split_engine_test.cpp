#include "split/split_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fileio/path_names.h"
#include "series/manifest.h"
#include "split/piece_naming.h"
#include "testsupport/checked_series.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"
#include "vocabulary/failure.h"

namespace {

constexpr std::uint64_t KiB = 1024;

// Appends bytes to a file behind the engine's back, as a writer elsewhere would.
void AppendBytes(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

class SplitFileTest : public ::testing::Test {
 protected:
  // Splits a source of the given bytes, at dir/name, into pieces of sizeKiB.
  RunOutcome Split(const std::string& bytes, std::uint32_t sizeKiB,
                   const std::string& name = "source.dat") {
    WriteFileBytes(dir / name, bytes);
    return SplitAt(dir / name, sizeKiB);
  }

  RunOutcome SplitAt(const std::string& sourcePath, std::uint32_t sizeKiB) {
    state.SourcePath = sourcePath;
    state.SplitFileSize = sizeKiB;
    return SplitFile(state, operations);
  }

  std::string Piece(int number, const std::string& name = "source.dat") const {
    return SourcePiecePath(dir / name, number);
  }

  // What sha256sum prints for the pieces on disk and then the source, named
  // as they are in dir.
  std::string Sha256sumOfSeries(const std::string& name = "source.dat") const {
    std::vector<std::string> names;
    for (int number = 1; PathExists(Piece(number, name)); ++number) {
      names.push_back(FileNameOf(Piece(number, name)));
    }
    names.push_back(name);
    const Sha256sumRun run = RunSha256sum(dir.Path(), names);
    EXPECT_EQ(run.Status, 0);
    return run.Out;
  }

  std::string Manifest(const std::string& name = "source.dat") const {
    return ManifestPathOf(BasePathOf(Piece(1, name)));
  }

  // The lengths of pieces 1, 2, ... up to the first that does not exist.
  std::vector<std::int64_t> PieceLengths(const std::string& name = "source.dat") const {
    std::vector<std::int64_t> lengths;
    for (int number = 1; number <= MaxPieceNumber && PathExists(Piece(number, name)); ++number) {
      lengths.push_back(FileLength(Piece(number, name)));
    }
    return lengths;
  }

  TempDir dir;
  SplitState state;
  std::vector<std::string> notices;
  SplitOperations operations{[this](const std::string& text) { notices.push_back(text); }, {}};
};

TEST_F(SplitFileTest, CutsTheSourceIntoPiecesOfTheSize) {
  const struct {
    const char* name;
    std::size_t length;
    std::uint32_t sizeKiB;
    std::vector<std::int64_t> pieces;
  } rows[] = {
      {"empty source", 0, 1400, {0}},
      {"shorter than a block", 700, 1400, {700}},
      {"exactly one piece", 1400 * KiB, 1400, {1400 * KiB, 0}},
      {"one byte more", 1400 * KiB + 1, 1400, {1400 * KiB, 1}},
      {"3000 bytes at 1 KiB", 3000, 1, {1024, 1024, 952}},
      {"2048 bytes at 1 KiB", 2048, 1, {1024, 1024, 0}},
      {"piece size not a power of two", 10000, 3, {3072, 3072, 3072, 784}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    const std::string source = fresh / "source.dat";
    const std::string bytes = PatternBytes(row.length);
    WriteFileBytes(source, bytes);
    state.FileChosen = true;
    notices.clear();
    EXPECT_EQ(SplitAt(source, row.sizeKiB), RunOutcome::Completed);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(state.FileChosen) << "the flag is the window's";
    const auto count = static_cast<int>(row.pieces.size());
    std::string joined;
    for (int number = 1; number <= count; ++number) {
      const std::string piece = SourcePiecePath(source, number);
      EXPECT_EQ(FileLength(piece), row.pieces[number - 1]) << "piece " << number;
      joined += ReadFileBytes(piece);
    }
    EXPECT_FALSE(PathExists(SourcePiecePath(source, count + 1)));
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(ReadFileBytes(source), bytes);
    EXPECT_EQ(state.PiecePath, SourcePiecePath(source, count));
    EXPECT_FALSE(state.SourceFile.IsOpen());
    EXPECT_FALSE(state.PieceFile.IsOpen());
  }
}

TEST_F(SplitFileTest, RewritesPiecesOfTheSameNameAndLeavesHigherOnesAlone) {
  WriteFileBytes(Piece(1), PatternBytes(5000, 7));
  WriteFileBytes(Piece(2), "old piece two, longer than what comes");
  WriteFileBytes(Piece(5), "old piece five");
  const std::string bytes = PatternBytes(1500);
  // A join would take the one left in, so the series is not whole.
  EXPECT_EQ(Split(bytes, 1), RunOutcome::Incomplete);
  EXPECT_EQ(notices,
            std::vector<std::string>{"source.005, beyond the new series, is left as it was"});
  EXPECT_EQ(ReadFileBytes(Piece(1)), bytes.substr(0, 1024));
  EXPECT_EQ(ReadFileBytes(Piece(2)), bytes.substr(1024));
  EXPECT_FALSE(PathExists(Piece(3)));
  EXPECT_EQ(ReadFileBytes(Piece(5)), "old piece five");
}

TEST_F(SplitFileTest, SplitsASourceThatMayNotBeWritten) {
  const std::string bytes = PatternBytes(2500);
  WriteFileBytes(dir / "source.dat", bytes);
  ASSERT_EQ(::chmod((dir / "source.dat").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const int result = RunUnprivileged([&] {
    try {
      return SplitAt(dir / "source.dat", 1) == RunOutcome::Completed ? 0 : 1;
    } catch (const IoFailure& failure) {
      return 10 + failure.Code() % 80;
    }
  });
  if (result == CannotDropPrivileges) {
    GTEST_SKIP() << "cannot drop root rights here, so file modes do not apply";
  }
  ASSERT_EQ(result, 0) << "10 + code of a failure, or 1 for another outcome";
  EXPECT_EQ(PieceLengths(), (std::vector<std::int64_t>{1024, 1024, 452}));
  EXPECT_EQ(ReadFileBytes(dir / "source.dat"), bytes);
}

TEST_F(SplitFileTest, RefusesASourceThatIsOneOfItsPieces) {
  const struct {
    const char* name;
    const char* sourceName;
    std::size_t length;
    const char* notice;  // nullptr: the split goes ahead
  } rows[] = {
      {"first piece's name", "data.001", 10,
       "source file name collides with its piece names (data.001)"},
      {"a later piece's name", "data.005", 5000,
       "source file name collides with its piece names (data.005)"},
      // Left in place, and named: a join would take it in.
      {"a piece's name beyond the last", "data.005", 4000, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    const std::string source = fresh / row.sourceName;
    const std::string bytes = PatternBytes(row.length);
    WriteFileBytes(source, bytes);
    notices.clear();
    const RunOutcome outcome = SplitAt(source, 1);
    EXPECT_EQ(ReadFileBytes(source), bytes);
    if (row.notice == nullptr) {
      EXPECT_EQ(outcome, RunOutcome::Incomplete) << "a join would not find the series whole";
      EXPECT_EQ(notices,
                std::vector<std::string>{"data.005, beyond the new series, is left as it was"});
      EXPECT_EQ(FileLength(SourcePiecePath(source, 4)), 4000 - 3 * 1024);
    } else {
      EXPECT_EQ(outcome, RunOutcome::Refused);
      EXPECT_EQ(notices, std::vector<std::string>{row.notice});
      if (std::string(row.sourceName) != "data.001") {
        EXPECT_FALSE(PathExists(SourcePiecePath(source, 1))) << "nothing is created";
      }
    }
    EXPECT_FALSE(state.SourceFile.IsOpen());
  }
}

TEST_F(SplitFileTest, RefusesAPieceNameLinkedToTheSource) {
  const struct {
    const char* name;
    int (*link)(const char* target, const char* linkPath);
  } rows[] = {{"hard link", ::link}, {"symbolic link", ::symlink}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    const std::string source = fresh / "data.bin";
    const std::string bytes = PatternBytes(3000);
    WriteFileBytes(source, bytes);
    ASSERT_EQ(row.link(source.c_str(), SourcePiecePath(source, 3).c_str()), 0);
    notices.clear();
    EXPECT_EQ(SplitAt(source, 1), RunOutcome::Refused);
    EXPECT_EQ(notices, std::vector<std::string>{
                           "source file name collides with its piece names (data.003)"});
    EXPECT_EQ(ReadFileBytes(source), bytes);
    EXPECT_EQ(ReadFileBytes(SourcePiecePath(source, 3)), bytes);
    EXPECT_FALSE(PathExists(SourcePiecePath(source, 1))) << "nothing is created";
  }
}

TEST_F(SplitFileTest, RefusesAPieceNameThatIsASymbolicLinkBeforeCreatingAny) {
  const struct {
    const char* name;
    int linkedPiece;
    bool linkDangles;
    const char* notice;
  } rows[] = {
      {"first piece links to another file", 1, false,
       "piece name is a symbolic link, not overwritten (data.001)"},
      {"last piece links to another file", 3, false,
       "piece name is a symbolic link, not overwritten (data.003)"},
      {"a piece's link leads nowhere", 2, true,
       "piece name is a symbolic link, not overwritten (data.002)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    const std::string source = fresh / "data.bin", other = fresh / "other.txt";
    const std::string bytes = PatternBytes(3000);
    WriteFileBytes(source, bytes);
    if (!row.linkDangles) {
      WriteFileBytes(other, "someone else's file");
    }
    ASSERT_EQ(::symlink(other.c_str(), SourcePiecePath(source, row.linkedPiece).c_str()), 0);
    notices.clear();
    EXPECT_EQ(SplitAt(source, 1), RunOutcome::Refused);
    EXPECT_EQ(notices, std::vector<std::string>{row.notice});
    if (row.linkDangles) {
      EXPECT_FALSE(PathExists(other)) << "nothing is created through the link";
    } else {
      EXPECT_EQ(ReadFileBytes(other), "someone else's file");
    }
    EXPECT_EQ(ReadFileBytes(source), bytes);
    for (int number = 1; number <= 3; ++number) {
      if (number != row.linkedPiece) {
        EXPECT_FALSE(PathExists(SourcePiecePath(source, number))) << "piece " << number;
      }
    }
    EXPECT_FALSE(state.SourceFile.IsOpen());
  }
}

TEST_F(SplitFileTest, StopsAtANameThatChangesDuringTheRun) {
  // Progress is first heard when the piece that reaches ProgressStep is
  // full, so a later name is taken after the checks made before the first
  // piece: each name is looked at again before the piece ahead of it is
  // named, which is left without a name, since the name after it would make
  // a join take in a file that is no piece.
  const struct {
    const char* name;
    std::function<int(const char* other, const char* piece)> make;
    const char* notice;
  } rows[] = {
      {"a symbolic link", ::symlink, "piece name is a symbolic link, not overwritten (data.130)"},
      {"a hard link", ::link, "piece name is a hard link, not overwritten (data.130)"},
      {"a pipe", [](const char*, const char* piece) { return ::mkfifo(piece, 0644); },
       "piece name is not a regular file, not overwritten (data.130)"},
  };
  constexpr std::uint32_t SizeKiB = 64;
  constexpr std::uint64_t PieceBytes = SizeKiB * KiB;
  constexpr int Changed = ProgressStep / PieceBytes + 2;
  static_assert(Changed == 130);
  const std::string bytes = PatternBytes((Changed + 2) * PieceBytes + 10);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    const std::string source = fresh / "data.bin", other = fresh / "other.txt";
    WriteFileBytes(source, bytes);
    WriteFileBytes(other, "someone else's file");
    bool made = false;
    operations.Progress = [&](std::uint64_t, std::uint64_t) {
      if (!made) {
        made = true;
        ASSERT_EQ(row.make(other.c_str(), SourcePiecePath(source, Changed).c_str()), 0);
      }
    };
    notices.clear();
    EXPECT_EQ(SplitAt(source, SizeKiB), RunOutcome::Refused);
    EXPECT_EQ(notices, std::vector<std::string>{row.notice});
    for (int number = 1; number < Changed - 1; ++number) {
      EXPECT_EQ(ReadFileBytes(SourcePiecePath(source, number)),
                bytes.substr((number - 1) * PieceBytes, PieceBytes));
    }
    EXPECT_FALSE(PathExists(SourcePiecePath(source, Changed - 1)));
    for (int number = Changed + 1; number <= Changed + 3; ++number) {
      EXPECT_FALSE(FileExists(SourcePiecePath(source, number))) << number;
    }
    EXPECT_EQ(ReadFileBytes(other), "someone else's file");
    EXPECT_EQ(ReadFileBytes(source), bytes);
    EXPECT_FALSE(state.SourceFile.IsOpen());
    EXPECT_FALSE(state.PieceFile.IsOpen());
  }
}

TEST_F(SplitFileTest, RefusesMoreThan999PiecesBeforeCreatingAny) {
  EXPECT_EQ(Split(PatternBytes(999 * KiB), 1), RunOutcome::Refused);
  EXPECT_EQ(notices, std::vector<std::string>{"file needs more than 999 pieces at this size; use "
                                              "a piece size of at least 2 Kb"});
  EXPECT_FALSE(PathExists(Piece(1)));

  notices.clear();
  EXPECT_EQ(Split(PatternBytes(999 * KiB - 1), 1), RunOutcome::Completed);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(PieceLengths().size(), 999u);
  EXPECT_EQ(FileLength(Piece(999)), 1023);
  EXPECT_FALSE(PathExists(dir / "source.max"));
}

TEST_F(SplitFileTest, SuggestsTheSmallestPieceSizeThatFits) {
  const std::string tooLarge = "file is too large for 999 pieces of the largest size (6 Kb)";
  const struct {
    const char* name;
    std::size_t length;
    std::uint32_t sizeKiB, largestKiB;
    std::string notice;
  } rows[] = {
      {"just too long at 3 KiB", 999 * 3 * KiB, 3, 6,
       "file needs more than 999 pieces at this size; use a piece size of at least 4 Kb"},
      {"far too long at 1 KiB", 5000 * KiB, 1, 6,
       "file needs more than 999 pieces at this size; use a piece size of at least 6 Kb"},
      // No size the caller takes would do: no advice it would refuse.
      {"too long for the largest size", 999 * 6 * KiB, 1, 6, tooLarge},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    notices.clear();
    state.LargestSplitFileSize = row.largestKiB;
    EXPECT_EQ(Split(PatternBytes(row.length), row.sizeKiB), RunOutcome::Refused);
    EXPECT_EQ(notices, std::vector<std::string>{row.notice});
    EXPECT_FALSE(PathExists(Piece(1)));
  }
}

TEST_F(SplitFileTest, ASourceChangedDuringTheRunIsToldAndNoPieceHoldsNewBytes) {
  // Progress is first heard after one ProgressStep, inside piece 3 of 3 MiB
  // pieces; the source is changed then.
  constexpr std::uint32_t SizeKiB = 3 * 1024;
  constexpr std::uint64_t PieceBytes = SizeKiB * KiB;
  const std::string bytes = PatternBytes(4 * ProgressStep);
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
  } rows[] = {
      {"grown", [](const std::string& path) { AppendBytes(path, "more"); }},
      {"cut",
       [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), ProgressStep), 0); }},
      {"rewritten in place",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "new", 3, 5), 3);
         ::close(fd);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    const std::string source = fresh / "source.dat";
    WriteFileBytes(source, bytes);
    operations.Progress = [&](std::uint64_t done, std::uint64_t) {
      if (done == ProgressStep) {
        row.change(source);
      }
    };
    try {
      SplitAt(source, SizeKiB);
      ADD_FAILURE() << "the run went on as if nothing had changed";
    } catch (const FileChanged& failure) {
      EXPECT_EQ(failure.Text(), "source.dat changed while it was read");
    }
    // The pieces read before the change keep its old bytes; none after.
    for (int number = 1; number <= 2; ++number) {
      EXPECT_EQ(ReadFileBytes(SourcePiecePath(source, number)),
                bytes.substr((number - 1) * PieceBytes, PieceBytes));
    }
    EXPECT_FALSE(PathExists(SourcePiecePath(source, 3)));
    EXPECT_EQ(NamesIn(fresh.Path()),
              (std::vector<std::string>{"source.001", "source.002", "source.dat"}));
    EXPECT_FALSE(state.SourceFile.IsOpen());
    EXPECT_FALSE(state.PieceFile.IsOpen());
  }
}

TEST_F(SplitFileTest, AFailureLeavesNoFileOpen) {
  WriteFileBytes(dir / "source.dat", PatternBytes(3000));
  ASSERT_EQ(::mkdir(Piece(2).c_str(), 0755), 0);
  EXPECT_THROW(SplitAt(dir / "source.dat", 1), IoFailure);
  EXPECT_FALSE(state.SourceFile.IsOpen());
  EXPECT_FALSE(state.PieceFile.IsOpen());
  EXPECT_EQ(FileLength(Piece(1)), 1024) << "the piece before stays complete";
  EXPECT_TRUE(notices.empty());
}

TEST_F(SplitFileTest, MissingSourceFailsBeforeAnyPiece) {
  try {
    SplitAt(dir / "gone.dat", 1);
    ADD_FAILURE() << "no failure";
  } catch (const IoFailure& failure) {
    EXPECT_EQ(failure.Code(), ErrorCode::FileNotFound);
  }
  EXPECT_FALSE(PathExists(Piece(1, "gone.dat")));
}

TEST_F(SplitFileTest, TellsProgressEveryStepAndAtTheEnd) {
  const std::uint64_t length = 2 * ProgressStep + 5000;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
  operations.Progress = [&](std::uint64_t done, std::uint64_t total) {
    heard.emplace_back(done, total);
  };
  EXPECT_EQ(Split(PatternBytes(length), 1400), RunOutcome::Completed);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {ProgressStep, length}, {2 * ProgressStep, length}, {length, length}};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(PieceLengths().size(), length / (1400 * KiB) + 1);
}

TEST_F(SplitFileTest, WritesTheManifestThatSha256sumPrintsForThePiecesAndTheSource) {
  const struct {
    const char* name;
    std::size_t length;
  } rows[] = {
      {"source.dat", 3000},          {"empty.bin", 0},
      {"exact multiple.bin", 2048},  // an empty last piece
      {"no extension", 1500},        {"back\\slash.bin", 1500},
      {"new\nline.bin", 1500},       {"carriage\rreturn.bin", 1500},
      {"tab\tand blank .bin", 1500}, {"not UTF-8 \xff.bin", 1500},
  };
  state.WriteManifest = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Split(PatternBytes(row.length), 1, row.name), RunOutcome::Completed);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(ReadFileBytes(Manifest(row.name)), Sha256sumOfSeries(row.name));
    EXPECT_EQ(RunSha256sum(dir.Path(), {"-c", FileNameOf(Manifest(row.name))}).Status, 0);
  }
}

TEST_F(SplitFileTest, RefusesAManifestNameItMayNotWriteBeforeAnyPiece) {
  const struct {
    const char* name;
    std::function<void()> make;
    std::string source;
    std::string notice;
  } rows[] = {
      {"a symbolic link",
       [&] { ASSERT_EQ(::symlink("elsewhere", (dir / "source.sha256").c_str()), 0); }, "source.dat",
       "manifest name is a symbolic link, not overwritten (source.sha256)"},
      {"a hard link",
       [&] { ASSERT_EQ(::link((dir / "elsewhere").c_str(), (dir / "source.sha256").c_str()), 0); },
       "source.dat", "manifest name is a hard link, not overwritten (source.sha256)"},
      {"another file", [&] { WriteFileBytes(dir / "source.sha256", "the person's own notes"); },
       "source.dat",
       "manifest name is a file that is no manifest of this series, not overwritten "
       "(source.sha256)"},
      {"a list of other files",
       [&] { WriteFileBytes(dir / "source.sha256", RunSha256sum(dir.Path(), {"elsewhere"}).Out); },
       "source.dat",
       "manifest name is a file that is no manifest of this series, not overwritten "
       "(source.sha256)"},
      {"the source itself", [] {}, "source.sha256",
       "manifest name is the source file, not overwritten (source.sha256)"},
      // The pieces' names are of 255 bytes, the system's limit; its is longer.
      {"a name over the system's limit", [] {}, std::string(251, 'n') + ".bin",
       "manifest name is too long, over 255 bytes (" + std::string(251, 'n') + ".sha256)"},
  };
  state.WriteManifest = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directory(dir.Path());
    WriteFileBytes(dir / "elsewhere", "someone else's file");
    row.make();
    WriteFileBytes(dir / row.source, PatternBytes(1500));
    const std::vector<std::string> before = NamesIn(dir.Path());
    notices.clear();
    EXPECT_EQ(SplitAt(dir / row.source, 1), RunOutcome::Refused);
    EXPECT_EQ(notices, std::vector<std::string>{row.notice});
    EXPECT_EQ(NamesIn(dir.Path()), before) << "nothing created";
    EXPECT_EQ(ReadFileBytes(dir / "elsewhere"), "someone else's file");
  }
}

TEST_F(SplitFileTest, RefusesASourceNamedAsOneOfItsSeriesBeforeAnyPiece) {
  const std::string refused =
      "source file name is a name of its series, so the manifest cannot "
      "list it (";
  const struct {
    const char* name;
    std::string source;  // in dir/in
    std::string base;    // in dir/out; empty for beside the source
    std::string notice;  // empty: split, and sha256sum -c passes
  } rows[] = {
      {"a piece of its series elsewhere", "data.500", "data", refused + "data.500)"},
      {"its last piece elsewhere", "data.999", "data", refused + "data.999)"},
      {"a piece beside its one piece", "data.002", "", refused + "data.002)"},
      {"the manifest elsewhere", "data.sha256", "data", refused + "data.sha256)"},
      {"number 0, no piece", "data.000", "data", ""},
      {"four digits, no piece", "data.1000", "data", ""},
      {"another series' piece", "other.001", "data", ""},
  };
  state.WriteManifest = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir in, out;
    WriteFileBytes(in / row.source, PatternBytes(1000));
    state.PieceBase = row.base.empty() ? "" : out / row.base;
    const std::vector<std::string> before = NamesIn(in.Path());
    notices.clear();
    const RunOutcome outcome = SplitAt(in / row.source, 1);
    if (!row.notice.empty()) {
      EXPECT_EQ(outcome, RunOutcome::Refused);
      EXPECT_EQ(notices, std::vector<std::string>{row.notice});
      EXPECT_EQ(NamesIn(in.Path()), before) << "nothing created";
      EXPECT_EQ(NamesIn(out.Path()), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(outcome, RunOutcome::Completed);
    std::filesystem::copy_file(in / row.source, out / row.source);
    EXPECT_EQ(RunSha256sum(out.Path(), {"-c", "data.sha256"}).Status, 0);
  }
}

TEST_F(SplitFileTest, AManifestOfTheSeriesThatCannotBeReadIsReplacedOrRemoved) {
  const std::string damaged = "MD5 (source.001) = 0\n";
  const struct {
    const char* name;
    bool writeManifest;
    std::vector<std::string> notices;
  } rows[] = {
      {"by a split with a manifest", true, {}},
      {"by a split without", false, {"removed the manifest of an earlier split (source.sha256)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFileBytes(Manifest(), damaged);
    notices.clear();
    state.WriteManifest = row.writeManifest;
    EXPECT_EQ(Split(PatternBytes(3000), 1), RunOutcome::Completed);
    EXPECT_EQ(notices, row.notices);
    EXPECT_EQ(PathExists(Manifest()), row.writeManifest) << "none that a join would refuse";
    std::filesystem::remove(Manifest());
  }
}

TEST_F(SplitFileTest, AnEarlierManifestGoesUnlessTheNewPiecesBearItOut) {
  const std::string removed = "removed the manifest of an earlier split (source.sha256)";
  const struct {
    const char* name;
    std::string bytes;
    std::uint32_t sizeKiB;
    bool writeManifest;
    std::vector<std::string> notices;
    RunOutcome outcome = RunOutcome::Completed;
  } rows[] = {
      {"the same split again", PatternBytes(3000), 1, false, {}},
      {"more pieces", PatternBytes(6000), 1, false, {removed}},
      {"as many pieces of other bytes", PatternBytes(5000, 7), 2, false, {removed}},
      {"fewer pieces",
       PatternBytes(1500),
       1,
       false,
       {"source.003, beyond the new series, is left as it was; " + removed},
       RunOutcome::Incomplete},
      {"a new manifest in its place", PatternBytes(3000, 7), 1, true, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state.WriteManifest = true;
    ASSERT_EQ(Split(PatternBytes(3000), 1), RunOutcome::Completed);
    const std::string earlier = ReadFileBytes(Manifest());
    notices.clear();
    state.WriteManifest = row.writeManifest;
    EXPECT_EQ(Split(row.bytes, row.sizeKiB), row.outcome);
    EXPECT_EQ(notices, row.notices);
    if (row.notices.empty()) {
      ASSERT_TRUE(PathExists(Manifest()));
      EXPECT_EQ(ReadFileBytes(Manifest()), Sha256sumOfSeries()) << "it tells the truth";
      EXPECT_EQ(ReadFileBytes(Manifest()) == earlier, !row.writeManifest);
    } else {
      EXPECT_FALSE(PathExists(Manifest()));
    }
    std::filesystem::remove(Manifest());
    for (int number = 1; number <= 6; ++number) {
      std::filesystem::remove(Piece(number));
    }
  }
}

TEST_F(SplitFileTest, NamesAnEarlierManifestItMayNotRemove) {
  state.WriteManifest = true;
  ASSERT_EQ(Split(PatternBytes(3000), 1), RunOutcome::Completed);
  std::filesystem::rename(Manifest(), dir / "kept.sha256");
  ASSERT_EQ(::symlink("kept.sha256", Manifest().c_str()), 0);
  state.WriteManifest = false;
  EXPECT_EQ(Split(PatternBytes(6000), 1), RunOutcome::Incomplete);
  EXPECT_EQ(notices, std::vector<std::string>{"left the manifest of an earlier split "
                                              "(source.sha256): it does not match the new pieces"});
  EXPECT_TRUE(PathExists(dir / "kept.sha256"));
}

TEST_F(SplitFileTest, LeavesAListOfOtherFilesUnderTheManifestNameAlone) {
  WriteFileBytes(dir / "other.iso", "another file");
  const std::string list = RunSha256sum(dir.Path(), {"other.iso"}).Out;
  WriteFileBytes(Manifest(), list);
  EXPECT_EQ(Split(PatternBytes(3000), 1), RunOutcome::Completed);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(ReadFileBytes(Manifest()), list);
}

TEST_F(SplitFileTest, ASplitCutShortByAFullDiskLeavesTheEarlierManifestAsItWas) {
  const struct {
    const char* name;
    std::size_t diskBytes, diskFiles, sourceBytes;
  } rows[] = {
      {"the pieces do not fit", 128 * KiB, 0, 100 * KiB},
      // The top directory, the earlier manifest, the source and its three
      // pieces: no file more.
      {"no file more for the manifest", 1024 * KiB, 6, 3000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MOUNT_SMALL_DISK_OR_SKIP(disk, row.diskBytes, row.diskFiles);
    const std::string source = *disk / "source.dat";
    WriteFileBytes(source, PatternBytes(row.sourceBytes));
    // It condemns the new pieces, as it should: they are no whole series.
    const std::string earlier = std::string(64, '0') + "  source.001\n";
    WriteFileBytes(*disk / "source.sha256", earlier);
    notices.clear();
    state.WriteManifest = true;
    EXPECT_EQ(SplitAt(source, 1), RunOutcome::DiskFull);
    EXPECT_EQ(notices, std::vector<std::string>{"not anough drive space for output file"});
    EXPECT_EQ(ReadFileBytes(*disk / "source.sha256"), earlier);
    EXPECT_TRUE(PathExists(*disk / "source.001"));
    if (row.diskFiles != 0) {
      EXPECT_EQ(FileLength(*disk / "source.003"), 3000 - 2 * 1024) << "every piece written";
    }
  }
}

TEST_F(SplitFileTest, FullDiskNamesOnlyTheWholePiecesAndSaysSoOnce) {
  constexpr std::size_t DiskBytes = 128 * KiB;
  MOUNT_SMALL_DISK_OR_SKIP(disk, DiskBytes);
  // The source takes most of the disk, so its pieces cannot all fit.
  const std::string bytes = PatternBytes(100 * KiB);
  const std::string source = *disk / "source.dat";
  WriteFileBytes(source, bytes);
  EXPECT_EQ(SplitAt(source, 8), RunOutcome::DiskFull);
  EXPECT_EQ(notices, std::vector<std::string>{"not anough drive space for output file"});
  EXPECT_FALSE(state.SourceFile.IsOpen());
  EXPECT_FALSE(state.PieceFile.IsOpen());
  int cut = 1;
  while (FileLength(SourcePiecePath(source, cut)) == static_cast<std::int64_t>(8 * KiB)) {
    EXPECT_EQ(ReadFileBytes(SourcePiecePath(source, cut)),
              bytes.substr((cut - 1) * 8 * KiB, 8 * KiB));
    ++cut;
  }
  ASSERT_GE(cut, 2) << "the disk should take one piece whole";
  // A join would take a cut piece named as the end of a whole series.
  EXPECT_FALSE(PathExists(SourcePiecePath(source, cut))) << "the cut piece has no name";
  EXPECT_FALSE(PathExists(SourcePiecePath(source, cut + 1)));
  EXPECT_EQ(ReadFileBytes(source), bytes);
}

}  // namespace
