#include "join/join_engine.h"

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fileio/path_names.h"
#include "split/piece_naming.h"
#include "testsupport/access_lists.h"
#include "testsupport/checked_series.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"
#include "testsupport/unprivileged.h"
#include "vocabulary/failure.h"

namespace {

using Pieces = std::vector<std::optional<std::string>>;  // nullopt: no such piece

class JoinFilesTest : public ::testing::Test {
 protected:
  // Writes pieces 1, 2, ... of the series at base.
  void WritePieces(const Pieces& pieces) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i]) {
        WriteFileBytes(Piece(static_cast<int>(i) + 1), *pieces[i]);
      }
    }
  }

  // The state the Join window hands over once the first piece is chosen.
  RunOutcome Join() {
    state.PiecePath = Piece(1);
    state.BasePath = BasePathOf(state.PiecePath);
    state.TargetPath = state.BasePath + ".xxx";
    state.FileChosen = true;
    return JoinFiles(state, operations);
  }

  std::string Piece(int number) const { return BasedPiecePath(base, number); }

  TempDir dir;
  std::string base = dir / "data";
  JoinState state;
  std::vector<std::string> notices, firstPieceTexts;
  JoinOperations operations{
      [this](const std::string& text) { notices.push_back(text); },
      [this](const std::string& text) { firstPieceTexts.push_back(text); },
      {},
  };
};

TEST_F(JoinFilesTest, JoinsAWholeSeries) {
  const std::string a = PatternBytes(2048, 1), b = PatternBytes(1500, 2);
  const struct {
    const char* name;
    Pieces pieces;
    std::string joined;
    int stoppedAt;
  } rows[] = {
      {"only the first piece", {a}, a, 2},
      {"a full piece and a short one", {a, b}, a + b, 3},
      {"an exact multiple, ending in an empty piece", {a, a, ""}, a + a, 4},
      {"one empty piece", {""}, "", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    base = fresh / "data";
    WritePieces(row.pieces);
    notices.clear();
    firstPieceTexts.clear();
    EXPECT_EQ(Join(), RunOutcome::Completed);
    EXPECT_EQ(ReadFileBytes(base + ".xxx"), row.joined);
    EXPECT_EQ(state.TargetPath, base + ".xxx");
    EXPECT_EQ(state.PiecePath, Piece(row.stoppedAt));
    EXPECT_FALSE(state.FileChosen);
    EXPECT_EQ(firstPieceTexts, std::vector<std::string>{"select a new file"});
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(state.PieceFile.IsOpen());
    EXPECT_FALSE(state.TargetFile.IsOpen());
  }
}

TEST_F(JoinFilesTest, TellsASeriesThatIsNotWholeAndWhatTheFileHolds) {
  const std::string a = PatternBytes(2048, 1), b = PatternBytes(1500, 2);
  const auto directory = [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); };
  const auto dangling = [](const std::string& path) {
    ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
  };
  const auto loop = [](const std::string& path) {
    ASSERT_EQ(::symlink(FileNameOf(path).c_str(), path.c_str()), 0);
  };
  const struct {
    const char* name;
    Pieces pieces;
    std::function<void(const std::string&)> atTwo;  // what stands at piece 2, if set
    std::string joined;
    std::string notice;
  } rows[] = {
      {"a gap before two more",
       {a, a, std::nullopt, a, b},
       {},
       a + a,
       "data.003 is missing; data.004 \u2026 data.005 were not joined; data.xxx holds data.001 "
       "to data.002"},
      {"a gap before one more",
       {a, std::nullopt, b},
       {},
       a,
       "data.002 is missing; data.003 was not joined; data.xxx holds data.001"},
      {"a directory",
       {a, std::nullopt, b},
       directory,
       a,
       "data.002 is not a regular file; data.003 was not joined; data.xxx holds data.001"},
      {"a dangling link",
       {a},
       dangling,
       a,
       "data.002 is not a regular file; data.xxx holds data.001"},
      {"a link loop", {a}, loop, a, "data.002 is not a regular file; data.xxx holds data.001"},
      {"a short middle piece",
       {a, b, b},
       {},
       a + b + b,
       "data.002 is shorter than data.001: the series is not whole; data.xxx holds data.001 to "
       "data.003"},
      {"a last piece longer than the first",
       {b, a},
       {},
       b + a,
       "data.002 is longer than data.001: the series is not whole; data.xxx holds data.001 to "
       "data.002"},
      {"cut off after a full piece",
       {a, a},
       {},
       a + a,
       "data.002, the last piece, is as long as data.001: the pieces after it are missing; "
       "data.xxx holds data.001 to data.002"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    base = fresh / "data";
    WritePieces(row.pieces);
    if (row.atTwo) {
      row.atTwo(Piece(2));
    }
    notices.clear();
    firstPieceTexts.clear();
    EXPECT_EQ(Join(), RunOutcome::Incomplete);
    EXPECT_EQ(notices, std::vector<std::string>{row.notice});
    EXPECT_TRUE(ReadFileBytes(base + ".xxx") == row.joined);
    EXPECT_FALSE(state.FileChosen);
    EXPECT_TRUE(firstPieceTexts.empty()) << "the first piece stays shown";
    EXPECT_FALSE(state.PieceFile.IsOpen());
    EXPECT_FALSE(state.TargetFile.IsOpen());
  }
}

TEST_F(JoinFilesTest, ChoosesTheTargetNameByTwoTests) {
  const struct {
    const char* name;
    std::vector<const char*> existing;
    const char* target;
  } rows[] = {
      {"none taken", {}, ".xxx"},
      {".xxx taken", {".xxx"}, ".YYY"},
      {".xxx and .YYY taken", {".xxx", ".YYY"}, ".ZZZ"},
      {"all three taken", {".xxx", ".YYY", ".ZZZ"}, ".ZZZ"},
      {"only .YYY taken", {".YYY"}, ".xxx"},
  };
  const std::string joined = PatternBytes(3000);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    base = fresh / "data";
    WritePieces({joined.substr(0, 2048), joined.substr(2048)});
    const std::string old = "an older file, longer than nothing";
    for (const char* ending : row.existing) {
      WriteFileBytes(base + ending, old + ending);
    }
    EXPECT_EQ(Join(), RunOutcome::Completed);
    EXPECT_EQ(state.TargetPath, base + row.target);
    EXPECT_EQ(ReadFileBytes(base + row.target), joined);
    for (const char* ending : row.existing) {
      if (std::string(ending) != row.target) {
        EXPECT_EQ(ReadFileBytes(base + ending), old + ending) << ending << " is never touched";
      }
    }
  }
}

TEST_F(JoinFilesTest, MissingFirstPieceFailsBeforeAnyTargetExists) {
  WriteFileBytes(Piece(2), "second");
  try {
    Join();
    ADD_FAILURE() << "no failure";
  } catch (const IoFailure& failure) {
    EXPECT_EQ(failure.Code(), ErrorCode::FileNotFound);
  }
  EXPECT_FALSE(PathExists(base + ".xxx"));
  EXPECT_TRUE(state.FileChosen);
  EXPECT_TRUE(firstPieceTexts.empty());
  EXPECT_EQ(state.PiecePath, Piece(1));
}

TEST_F(JoinFilesTest, RefusesATargetNameThatIsASymbolicLink) {
  const struct {
    const char* name;
    std::vector<const char*> existing;
    const char* link;
    bool linkDangles;
    const char* notice;  // nullptr: the join goes ahead
    const char* target;
  } rows[] = {
      // A link that leads nowhere makes the name look free.
      {"dangling link as .xxx",
       {},
       ".xxx",
       true,
       "target name is a symbolic link, not overwritten (data.xxx)",
       ".xxx"},
      {"link to another file as .ZZZ",
       {".xxx", ".YYY"},
       ".ZZZ",
       false,
       "target name is a symbolic link, not overwritten (data.ZZZ)",
       ".ZZZ"},
      // A link to a file makes the name taken, so it is passed over.
      {"link to another file as .xxx", {}, ".xxx", false, nullptr, ".YYY"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    base = fresh / "data";
    WritePieces({"first"});
    for (const char* ending : row.existing) {
      WriteFileBytes(base + ending, ending);
    }
    const std::string other = fresh / "other.txt";
    if (!row.linkDangles) {
      WriteFileBytes(other, "someone else's file");
    }
    ASSERT_EQ(::symlink(other.c_str(), (base + row.link).c_str()), 0);
    notices.clear();
    firstPieceTexts.clear();
    const RunOutcome outcome = Join();
    EXPECT_EQ(state.TargetPath, base + row.target);
    if (row.linkDangles) {
      EXPECT_FALSE(PathExists(other)) << "nothing is created through the link";
    } else {
      EXPECT_EQ(ReadFileBytes(other), "someone else's file");
    }
    EXPECT_FALSE(state.PieceFile.IsOpen());
    EXPECT_FALSE(state.TargetFile.IsOpen());
    if (row.notice == nullptr) {
      EXPECT_EQ(outcome, RunOutcome::Completed);
      EXPECT_TRUE(notices.empty());
      EXPECT_EQ(ReadFileBytes(base + row.target), "first");
      continue;
    }
    EXPECT_EQ(outcome, RunOutcome::Refused);
    EXPECT_EQ(notices, std::vector<std::string>{row.notice});
    EXPECT_TRUE(firstPieceTexts.empty());
    EXPECT_TRUE(state.FileChosen);
    EXPECT_EQ(state.PiecePath, Piece(1));
    for (const char* ending : row.existing) {
      EXPECT_EQ(ReadFileBytes(base + ending), ending);
    }
  }
}

TEST_F(JoinFilesTest, APieceThatCannotBeOpenedLeavesNoFileOpenAndNoTarget) {
  WritePieces({"first piece", "second"});
  ASSERT_EQ(::chmod(Piece(2).c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const int result = RunUnprivileged([&] {
    try {
      Join();
      return 1;
    } catch (const IoFailure& failure) {
      if (failure.Code() != ErrorCode::AccessDenied) {
        return 2;
      }
    }
    if (state.PieceFile.IsOpen() || state.TargetFile.IsOpen()) {
      return 3;
    }
    return state.FileChosen && state.PiecePath == Piece(2) ? 0 : 4;
  });
  if (result == CannotDropPrivileges) {
    GTEST_SKIP() << "cannot drop root rights here, so file modes do not apply";
  }
  EXPECT_EQ(result, 0) << "1: no failure, 2: another code, 3: a file open, 4: state";
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"data.001", "data.002"}))
      << "no part of a rebuilt file under any name";
}

TEST_F(JoinFilesTest, AStartAfterAFailureJoinsFromTheFirstPieceAgain) {
  WritePieces({"first piece", "second"});
  ASSERT_EQ(::chmod(Piece(2).c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  // The first run fails at piece 2, the second (with piece 2 readable again)
  // runs from the state the failure left, as a second Start does.
  const int result = RunUnprivileged([&] {
    state.PiecePath = Piece(1);
    state.BasePath = BasePathOf(state.PiecePath);
    state.TargetPath = state.BasePath + ".xxx";
    state.FileChosen = true;
    try {
      JoinFiles(state, operations);
      return 1;
    } catch (const IoFailure&) {
    }
    return 0;
  });
  if (result == CannotDropPrivileges) {
    GTEST_SKIP() << "cannot drop root rights here, so file modes do not apply";
  }
  ASSERT_EQ(result, 0);
  ASSERT_EQ(::chmod(Piece(2).c_str(), 0644), 0);
  state.PiecePath = Piece(2);  // where the failed run stopped
  state.BasePath = base;
  state.TargetPath = base + ".xxx";
  state.FileChosen = true;
  EXPECT_EQ(JoinFiles(state, operations), RunOutcome::Completed);
  EXPECT_EQ(state.TargetPath, base + ".xxx") << "the failed run left no file to pass over";
  EXPECT_EQ(ReadFileBytes(base + ".xxx"), "first piecesecond");
}

TEST_F(JoinFilesTest, RefusesATargetThatIsAHardLinkToAPiece) {
  WritePieces({"first", "second"});
  WriteFileBytes(base + ".xxx", "taken");
  WriteFileBytes(base + ".YYY", "taken");
  ASSERT_EQ(::link(Piece(2).c_str(), (base + ".ZZZ").c_str()), 0);
  EXPECT_EQ(Join(), RunOutcome::Refused);
  EXPECT_EQ(notices,
            std::vector<std::string>{
                "target name is one of the pieces, not overwritten (data.ZZZ is data.002)"});
  EXPECT_EQ(ReadFileBytes(Piece(1)), "first");
  EXPECT_EQ(ReadFileBytes(Piece(2)), "second");
  EXPECT_TRUE(state.FileChosen);
  EXPECT_TRUE(firstPieceTexts.empty());
}

TEST_F(JoinFilesTest, RefusesATargetThatIsADirectory) {
  const struct {
    const char* name;
    const char* target;  // given by the person, or nullptr for the .xxx chosen
    const char* notice;
  } rows[] = {
      {"the .xxx name", nullptr, "data.xxx is a directory"},
      {"a name given", "od", "od is a directory"},
      {"a name given with a slash", "od/", "od is a directory"},
      {"a name given with two slashes", "od//", "od is a directory"},
      {"a link to a directory", "to-od", "to-od is a directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    base = fresh / "data";
    WritePieces({"ab", "c"});
    ASSERT_EQ(::mkdir((fresh / "od").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((base + ".xxx").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("od", (fresh / "to-od").c_str()), 0);
    notices.clear();
    state.PiecePath = Piece(1);
    state.BasePath = base;
    state.TargetPath = row.target != nullptr ? fresh / row.target : base + ".xxx";
    state.TargetNamed = row.target != nullptr;
    state.FileChosen = true;
    EXPECT_EQ(JoinFiles(state, operations), RunOutcome::Refused);
    EXPECT_EQ(notices, std::vector<std::string>{row.notice});
    EXPECT_TRUE(state.FileChosen);
    EXPECT_TRUE(NamesIn(fresh / "od").empty());
    EXPECT_EQ(NamesIn(fresh.Path()),
              (std::vector<std::string>{"data.001", "data.002", "data.xxx", "od", "to-od"}));
  }
}

// Made-up groups for pieces, and a list that lets a named user read.
constexpr gid_t OneGroup = 6000, OtherGroup = 6001;
const char* const NamedReader = "u::rw,u:5001:r,g::-,m::r,o::-";

struct PieceAccess {
  unsigned mode;
  gid_t group;
  const char* list = nullptr;  // set after the mode, where given
};

TEST_F(JoinFilesTest, TheRebuiltFileLetsInNobodyThatAPieceKeepsOut) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving pieces made-up groups needs root";
  }
  WriteFileBytes(dir / "probe", "");
  if (!SetList(dir / "probe", ACL_TYPE_ACCESS, NamedReader)) {
    GTEST_SKIP() << "the temporary directory keeps no access control lists";
  }
  const struct {
    const char* name;
    std::vector<PieceAccess> pieces;
    unsigned mode;
    gid_t group;
    const char* list;  // "" for none beyond the bits
  } rows[] = {
      // Another user's piece, readable by its owner alone, in a series of
      // pieces open to all.
      {"a private piece after an open first one",
       {{0604, OneGroup}, {0600, OneGroup}},
       0600,
       OneGroup,
       ""},
      {"an open piece after a private first one",
       {{0600, OneGroup}, {0644, OneGroup}},
       0600,
       OneGroup,
       ""},
      {"the group's bits that every piece gives one group",
       {{0640, OneGroup}, {0660, OneGroup}},
       0640,
       OneGroup,
       ""},
      {"pieces of two groups give no group bits",
       {{0640, OneGroup}, {0640, OtherGroup}},
       0600,
       OneGroup,
       ""},
      {"one list on every piece stays",
       {{0600, OneGroup, NamedReader}, {0600, OneGroup, NamedReader}},
       0640,
       OneGroup,
       "u::rw-,u:5001:r--,g::---,m::r--,o::---"},
      {"lists that differ leave no named user",
       {{0600, OneGroup, NamedReader}, {0644, OneGroup}},
       0600,
       OneGroup,
       ""},
      // Others may read the first piece, but not the user it names.
      {"a user one list keeps out is not let in as another",
       {{0644, OneGroup, "u::rw,u:5001:-,g::r,m::r,o::r"}, {0644, OneGroup}},
       0600,
       OneGroup,
       ""},
  };
  const mode_t oldUmask = ::umask(022);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir fresh;
    base = fresh / "data";
    WritePieces({"ab", "c"});
    for (std::size_t i = 0; i < row.pieces.size(); ++i) {
      const std::string piece = Piece(static_cast<int>(i) + 1);
      const PieceAccess& access = row.pieces[i];
      ASSERT_EQ(::chown(piece.c_str(), 0, access.group), 0);
      ASSERT_EQ(::chmod(piece.c_str(), access.mode), 0);
      if (access.list != nullptr) {
        ASSERT_TRUE(SetList(piece, ACL_TYPE_ACCESS, access.list));
      }
    }
    EXPECT_EQ(Join(), RunOutcome::Completed);
    EXPECT_EQ(PermissionBits(base + ".xxx"), row.mode);
    struct stat info {};
    ASSERT_EQ(::stat((base + ".xxx").c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, row.group);
    EXPECT_EQ(ListText(base + ".xxx"), row.list);
  }
  ::umask(oldUmask);
}

TEST_F(JoinFilesTest, StopsAfterPiece999AndNeverReadsMax) {
  std::string joined;
  // A whole series: the last piece is the short one.
  for (int number = 1; number <= MaxPieceNumber; ++number) {
    const std::string bytes(number < MaxPieceNumber ? 1 : 0, static_cast<char>('a' + number % 26));
    WriteFileBytes(Piece(number), bytes);
    joined += bytes;
  }
  // Big enough that reading it calls the hook, which then ends the run.
  WriteFileBytes(base + ".max", std::string(ProgressStep, 'm'));
  operations.Progress = [&](std::uint64_t done, std::uint64_t) {
    if (done > joined.size()) {
      throw std::logic_error("the .max file was read");
    }
  };
  EXPECT_EQ(Join(), RunOutcome::Completed);
  EXPECT_EQ(ReadFileBytes(base + ".xxx"), joined);
  EXPECT_EQ(state.PiecePath, base + ".max");
  EXPECT_FALSE(state.FileChosen);
}

TEST_F(JoinFilesTest, TellsProgressOfThePiecesOnDisk) {
  const std::uint64_t first = ProgressStep + 200, second = ProgressStep + 100;
  WritePieces({PatternBytes(first), PatternBytes(second)});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
  operations.Progress = [&](std::uint64_t done, std::uint64_t total) {
    heard.emplace_back(done, total);
  };
  EXPECT_EQ(Join(), RunOutcome::Completed);
  const std::uint64_t total = first + second;
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {ProgressStep, total}, {2 * ProgressStep, total}, {total, total}};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(FileLength(base + ".xxx"), static_cast<std::int64_t>(total));
}

TEST_F(JoinFilesTest, ChecksEveryPieceAgainstTheManifestBeforeWritingAny) {
  WriteCheckedSeries(dir.Path());
  EXPECT_EQ(Join(), RunOutcome::Completed);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(ReadFileBytes(base + ".xxx"), CheckedSeriesSource());

  for (const SeriesDamage& damage : SeriesDamages()) {
    SCOPED_TRACE(damage.Name);
    const TempDir fresh;
    base = fresh / "data";
    WriteCheckedSeries(fresh.Path());
    damage.Apply(fresh.Path());
    const std::vector<std::string> before = NamesIn(fresh.Path());
    notices.clear();
    EXPECT_EQ(Join(), RunOutcome::Refused);
    EXPECT_EQ(notices, std::vector<std::string>{JoinedFaults(damage.Faults)});
    EXPECT_EQ(NamesIn(fresh.Path()), before) << "no rebuilt file, not even a hidden one";
    EXPECT_TRUE(state.FileChosen) << "the pieces can be joined once they are put right";
    EXPECT_FALSE(state.PieceFile.IsOpen());
  }
}

TEST_F(JoinFilesTest, ANoticeNamesTheFirstFiveFaultsAndCountsTheRest) {
  WriteCheckedSeries(dir.Path());
  std::string manifest = ReadFileBytes(dir / "data.sha256");
  for (int number = 5; number <= 12; ++number) {
    manifest += std::string(64, '0') + "  data." + PieceNumberText(number) + "\n";
  }
  WriteFileBytes(dir / "data.sha256", manifest);
  EXPECT_EQ(Join(), RunOutcome::Refused);
  EXPECT_EQ(notices, std::vector<std::string>{
                         "data.005 is missing; data.006 is missing; data.007 is missing; "
                         "data.008 is missing; data.009 is missing; and 3 more pieces do not "
                         "match data.sha256"});
}

TEST_F(JoinFilesTest, AManifestThatNamesAPieceInALineSha256sumCannotReadIsRefused) {
  constexpr std::size_t Line = 64 + 2 + 8 + 1;  // "HEX  data.00N\n"
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> manifest;  // from the series' own
    const char* notice;
  } rows[] = {
      {"a piece's digest cut short",
       [](const std::string& own) { return own.substr(0, Line) + own.substr(Line + 5); },
       "data.sha256 is damaged: line 2 lists data.002 in no form that sha256sum reads"},
      {"a line in BSD's form after one of the series'",
       [](const std::string& own) { return own.substr(0, Line + 64) + own.substr(Line + 65); },
       "data.sha256 is damaged: line 2 lists data.002 in no form that sha256sum reads"},
      {"its lines for the pieces alone in a form it does not read",
       [](const std::string&) {
         return "MD5 (data.001) = 0\nMD5 (data.002) = 0\nMD5 (data.003) = 0\nMD5 (data.004) = "
                "0\n";
       },
       "data.sha256 is damaged: line 1 lists data.001 in no form that sha256sum reads"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir fresh;
    base = fresh / "data";
    WriteCheckedSeries(fresh.Path());
    WriteFileBytes(fresh / "data.sha256", row.manifest(ReadFileBytes(fresh / "data.sha256")));
    const std::vector<std::string> before = NamesIn(fresh.Path());
    notices.clear();
    EXPECT_EQ(Join(), RunOutcome::Refused);
    EXPECT_EQ(notices, std::vector<std::string>{row.notice});
    EXPECT_EQ(NamesIn(fresh.Path()), before) << "nothing created";
    EXPECT_TRUE(state.FileChosen);
  }
}

TEST_F(JoinFilesTest, AFileAtTheManifestNameThatNamesNoPieceIsNoManifestOfTheSeries) {
  WriteFileBytes(dir / "other.iso", "another file");
  const struct {
    const char* name;
    std::string manifest;
  } rows[] = {
      {"a list of other files", RunSha256sum(dir.Path(), {"other.iso"}).Out},
      {"the person's own notes", "the notes of the person\n"},
      {"an empty file", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir fresh;
    base = fresh / "data";
    WritePieces({"first", "two"});
    WriteFileBytes(fresh / "data.sha256", row.manifest);
    EXPECT_EQ(Join(), RunOutcome::Completed);
    EXPECT_EQ(ReadFileBytes(base + ".xxx"), "firsttwo");
  }
}

TEST_F(JoinFilesTest, APieceChangedAfterItWasCheckedIsNotCopied) {
  // Long enough that progress is told while the first piece is copied.
  const std::string first = PatternBytes(ProgressStep + 4096, 1), second = PatternBytes(3000, 2);
  WritePieces({first, second});
  WriteFileBytes(dir / "data.sha256", RunSha256sum(dir.Path(), {"data.001", "data.002"}).Out);
  operations.Progress = [&](std::uint64_t, std::uint64_t) {
    WriteFileBytes(Piece(2), PatternBytes(3000, 3));  // the same length, other bytes
  };
  EXPECT_THROW(Join(), FileChanged);
  EXPECT_FALSE(PathExists(base + ".xxx"));
}

TEST_F(JoinFilesTest, FullDiskKeepsWhatFittedAndSaysSoOnce) {
  constexpr std::size_t DiskBytes = 128 * 1024;
  MOUNT_SMALL_DISK_OR_SKIP(disk, DiskBytes);
  // The pieces take over half the disk, so the target cannot take them all.
  constexpr std::size_t PieceBytes = 24 * 1024;
  const std::string joined = PatternBytes(3 * PieceBytes);
  base = *disk / "data";
  WritePieces({joined.substr(0, PieceBytes), joined.substr(PieceBytes, PieceBytes),
               joined.substr(2 * PieceBytes)});
  EXPECT_EQ(Join(), RunOutcome::DiskFull);
  EXPECT_EQ(notices,
            std::vector<std::string>{"Destination drive full or not ready\r" + base + ".xxx"});
  EXPECT_TRUE(firstPieceTexts.empty()) << "the first-piece text stays";
  EXPECT_FALSE(state.FileChosen);
  EXPECT_FALSE(state.PieceFile.IsOpen());
  EXPECT_FALSE(state.TargetFile.IsOpen());
  const std::string target = ReadFileBytes(base + ".xxx");
  EXPECT_LT(target.size(), joined.size());
  EXPECT_EQ(target, joined.substr(0, target.size()));
  EXPECT_EQ(state.PiecePath, Piece(static_cast<int>(target.size() / PieceBytes) + 1))
      << "the piece being read when the disk filled";
}

}  // namespace
