#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/piece_size.h"
#include "cli/progress_line.h"
#include "testsupport/checked_series.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"

namespace {

struct Ran {
  std::string out, err;
  int status = -1;
};

const std::string UsageTail = "\nTry 'partitor-cli --help' for more information.\n";

[[noreturn]] void ExecIn(const std::string& dir, const std::string& program,
                         const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  if (::chdir(dir.c_str()) == 0) {
    ::execv(program.c_str(), argv.data());
  }
  ::_exit(127);
}

int ExitStatusOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    ADD_FAILURE() << "partitor-cli did not exit normally";
    return -1;
  }
  return WEXITSTATUS(status);
}

// Runs the built program in dir, with its output caught in files elsewhere
// so that the directory holds only what the program made. inChild runs in
// the child just before the program starts, to change what it inherits.
Ran RunCli(const std::string& dir, const std::vector<std::string>& args,
           const std::function<void()>& inChild = {}) {
  const TempDir caught;
  const std::string outPath = caught / "out", errPath = caught / "err";
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0) {
      ::_exit(127);
    }
    if (inChild) {
      inChild();
    }
    ExecIn(dir, PARTITOR_CLI, args);
  }
  Ran run;
  run.status = ExitStatusOf(child);
  run.out = ReadFileBytes(outPath);
  run.err = ReadFileBytes(errPath);
  return run;
}

struct FileBytes {
  std::string name, bytes;
};

struct Invocation {
  const char* name;
  std::vector<FileBytes> before;
  std::vector<std::string> args;
  std::string out, err;
  int status;
  std::vector<FileBytes> after;  // files that must hold these bytes afterwards
  std::vector<std::string> absent;
};

std::string SizeRefusal(const std::string& text) {
  return "partitor-cli: --size: " + PieceSizeRefusal(text) + UsageTail;
}

const std::string Abc = "abc";

std::vector<Invocation> Invocations() {
  const std::string block = PatternBytes(3000);
  std::vector<Invocation> rows = {
      {"split in pieces of 1 KiB",
       {{"data.bin", block}},
       {"split", "--size", "1", "data.bin"},
       "Splitting Completed\n",
       "",
       0,
       {{"data.001", block.substr(0, 1024)},
        {"data.002", block.substr(1024, 1024)},
        {"data.003", block.substr(2048)}},
       {"data.004"}},
      // The windows cannot choose such a name: Qt's file dialog lists none.
      {"split of a name that is not UTF-8",
       {{"bad\xff.bin", Abc}},
       {"split", "bad\xff.bin"},
       "Splitting Completed\n",
       "",
       0,
       {{"bad\xff.001", Abc}},
       {}},
      {"split by the default 1400 KiB",
       {{"abc.txt", Abc}},
       {"split", "abc.txt"},
       "Splitting Completed\n",
       "",
       0,
       {{"abc.001", Abc}},
       {"abc.002"}},
      {"split with a size in M and a short option",
       {{"abc.txt", Abc}},
       {"split", "-s", "1.5M", "abc.txt"},
       "Splitting Completed\n",
       "",
       0,
       {{"abc.001", Abc}},
       {}},
      {"split with 1500 taken as KiB",
       {{"data.bin", block}},
       {"split", "--size=1500", "data.bin"},
       "Splitting Completed\n",
       "",
       0,
       {{"data.001", block}},
       {"data.002"}},
      {"split that needs a thousandth piece",
       {{"big.bin", std::string(999 * 1024, 'b')}},
       {"split", "--size", "1", "big.bin"},
       "",
       "partitor-cli: file needs more than 999 pieces at this size; use a piece size of at least "
       "2 Kb\n",
       2,
       {},
       {"big.001"}},
      {"split of a source that is its own first piece",
       {{"data.001", Abc}},
       {"split", "data.001"},
       "",
       "partitor-cli: source file name collides with its piece names (data.001)\n",
       2,
       {{"data.001", Abc}},
       {}},
      {"split over the pieces of an earlier one",
       {{"data.zip", Abc}, {"data.002", "stale"}, {"data.003", "stale"}},
       {"split", "data.zip"},
       "Splitting Completed\n",
       "partitor-cli: removed 2 pieces of an earlier split (data.002 to data.003)\n",
       0,
       {{"data.001", Abc}},
       {"data.002", "data.003"}},
      {"split of a missing file",
       {},
       {"split", "nofile.bin"},
       "",
       "partitor-cli: nofile.bin: File not found.\n",
       2,
       {},
       {"nofile.001"}},
      {"split without a file",
       {},
       {"split"},
       "",
       "partitor-cli: FILE is required" + UsageTail,
       2,
       {},
       {}},
      {"split of two files",
       {{"a", Abc}},
       {"split", "a", "b"},
       "",
       "partitor-cli: The following argument was not expected: b" + UsageTail,
       2,
       {},
       {"a.001"}},

      {"join of two pieces",
       {{"data.001", "ab"}, {"data.002", "c"}},
       {"join", "data.001"},
       "data.xxx\nJoining Completed\n",
       "",
       0,
       {{"data.xxx", Abc}},
       {}},
      {"join of pieces whose name is not UTF-8",
       {{"bad\xff.001", "ab"}, {"bad\xff.002", "c"}},
       {"join", "bad\xff.001"},
       "bad\xff.xxx\nJoining Completed\n",
       "",
       0,
       {{"bad\xff.xxx", Abc}},
       {}},
      {"join beside an existing .xxx",
       {{"data.001", Abc}, {"data.xxx", "old"}},
       {"join", "data.001"},
       "data.YYY\nJoining Completed\n",
       "",
       0,
       {{"data.xxx", "old"}, {"data.YYY", Abc}},
       {}},
      {"join of a piece that is not the first",
       {{"data.002", Abc}},
       {"join", "data.002"},
       "",
       "partitor-cli: invalid split sourcefile name\n",
       2,
       {},
       {"data.xxx"}},
      {"join of a name without the dot",
       {{"data001", Abc}},
       {"join", "data001"},
       "",
       "partitor-cli: invalid split sourcefile name\n",
       2,
       {},
       {"data.xxx"}},
      {"join of a missing first piece",
       {},
       {"join", "gone.001"},
       "",
       "partitor-cli: gone.001: File not found.\n",
       2,
       {},
       {"gone.xxx"}},
      {"join without a piece",
       {},
       {"join"},
       "",
       "partitor-cli: FIRST.001 is required" + UsageTail,
       2,
       {},
       {}},

      {"compare of equal files",
       {{"a", Abc}, {"b", Abc}},
       {"compare", "a", "b"},
       "files are equal\n",
       "",
       0,
       {},
       {}},
      {"compare of unequal lengths",
       {{"a", Abc}, {"b", "abcd"}},
       {"compare", "a", "b"},
       "files have unequal length\n",
       "",
       1,
       {},
       {}},
      {"compare of files that differ",
       {{"a", block}, {"b", block.substr(0, 1050) + "!" + block.substr(1051)}},
       {"compare", "a", "b"},
       "files are not equal at position h0000041A\n",
       "",
       1,
       {},
       {}},
      {"compare with a missing file",
       {{"a", Abc}},
       {"compare", "a", "b"},
       "",
       "partitor-cli: b: File not found.\n",
       2,
       {},
       {}},
      {"compare of one file",
       {{"a", Abc}},
       {"compare", "a"},
       "",
       "partitor-cli: FILE2 is required" + UsageTail,
       2,
       {},
       {}},

      {"checksum of one file",
       {{"abc.txt", Abc}},
       {"checksum", "abc.txt"},
       "294  abc.txt\n",
       "",
       0,
       {},
       {}},
      {"checksum of several files, one missing",
       {{"abc.txt", Abc}, {"empty", ""}},
       {"checksum", "abc.txt", "missing", "./empty"},
       "294  abc.txt\n0  ./empty\n",
       "partitor-cli: missing: File not found.\n",
       2,
       {},
       {}},
      {"checksum without a file",
       {},
       {"checksum"},
       "",
       "partitor-cli: FILE is required" + UsageTail,
       2,
       {},
       {}},

      {"checksum of a name over the system's limit",
       {},
       {"checksum", std::string(300, 'n')},
       "",
       "partitor-cli: " + std::string(300, 'n') + ": I/O error 36 (File name too long).\n",
       2,
       {},
       {}},

      {"verify without a manifest",
       {{"data.001", Abc}},
       {"verify", "data.001"},
       "",
       "partitor-cli: data.sha256: File not found.\n",
       2,
       {},
       {}},
      {"verify of a name that is neither a first piece nor a manifest",
       {{"data.bin", Abc}},
       {"verify", "data.bin"},
       "",
       "partitor-cli: neither a first piece (.001) nor a manifest (.sha256): data.bin\n",
       2,
       {},
       {}},
      {"verify against a list of other files",
       {{"data.001", Abc}, {"data.sha256", std::string(64, 'a') + "  other.iso\n"}},
       {"verify", "data.sha256"},
       "",
       "partitor-cli: data.sha256 lists no piece of the series data.001, data.002, ...\n",
       2,
       {},
       {}},
      {"split with a manifest",
       {{"data.bin", Abc}},
       {"split", "--manifest", "data.bin"},
       "Splitting Completed\n",
       "",
       0,
       {{"data.001", Abc},
        {"data.sha256",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  data.001\n"
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  data.bin\n"}},
       {}},
      {"version", {}, {"--version"}, "partitor-cli 1.2\n", "", 0, {}, {}},
      {"no command", {}, {}, "", "partitor-cli: A subcommand is required" + UsageTail, 2, {}, {}},
      {"unknown command",
       {{"x", Abc}},
       {"frob", "x"},
       "",
       "partitor-cli: unknown command 'frob'" + UsageTail,
       2,
       {{"x", Abc}},
       {}},
      // Read as "--size" and the next argument, this would split in 5 KiB.
      {"empty size after =, a number next",
       {{"abc.txt", Abc}},
       {"split", "--size=", "5", "abc.txt"},
       "",
       SizeRefusal(""),
       2,
       {},
       {"abc.001"}},
      {"empty size after =",
       {{"abc.txt", Abc}},
       {"split", "--size=", "abc.txt"},
       "",
       SizeRefusal(""),
       2,
       {},
       {"abc.001"}},
      {"file named like an empty option, after --",
       {{"--size=", Abc}},
       {"split", "--", "--size="},
       "Splitting Completed\n",
       "",
       0,
       {{"--size=.001", Abc}},
       {}},
  };
  // Each refused before the file is opened: no piece appears.
  for (const char* size : {"0", "0K", "1.5K", "1.5", "4G", "4194304", "4096M", "-1", "abc", "",
                           "12X", "1k", "+5", " 5", "5.", ".5M", "1e3"}) {
    rows.push_back({"refused size",
                    {{"abc.txt", Abc}},
                    {"split", "--size", size, "abc.txt"},
                    "",
                    SizeRefusal(size),
                    2,
                    {{"abc.txt", Abc}},
                    {"abc.001"}});
  }
  return rows;
}

TEST(CommandLine, InvocationsGiveTheirOutputAndStatus) {
  for (const Invocation& row : Invocations()) {
    SCOPED_TRACE(std::string(row.name) + ": partitor-cli " +
                 (row.args.empty() ? std::string() : row.args.front() + " ... " + row.args.back()));
    const TempDir dir;
    for (const FileBytes& file : row.before) {
      WriteFileBytes(dir / file.name, file.bytes);
    }
    const Ran run = RunCli(dir.Path(), row.args);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.status, row.status);
    for (const FileBytes& file : row.after) {
      EXPECT_EQ(ReadFileBytes(dir / file.name), file.bytes) << file.name;
    }
    for (const std::string& name : row.absent) {
      EXPECT_FALSE(PathExists(dir / name)) << name;
    }
  }
}

TEST(CommandLine, HelpFollowsTheGnuLayout) {
  const struct {
    std::vector<std::string> args;
    std::string usage;
    std::string mentions;
  } rows[] = {
      {{"--help"}, "Usage: partitor-cli COMMAND [ARGUMENT]...\n", "checksum"},
      {{"split", "--help"}, "Usage: partitor-cli split [OPTION]... FILE\n", "  -s, --size=SIZE"},
      {{"join", "-h"}, "Usage: partitor-cli join FIRST.001\n", ".YYY"},
      {{"compare", "--help"}, "Usage: partitor-cli compare FILE1 FILE2\n", "hexadecimal"},
      {{"checksum", "--help"}, "Usage: partitor-cli checksum FILE...\n", "13725619"},
      {{"verify", "--help"},
       "Usage: partitor-cli verify [OPTION]... FIRST.001|BASE.sha256\n",
       "  -q, --quiet"},
  };
  const TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.usage);
    const Ran run = RunCli(dir.Path(), row.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with(row.usage)) << run.out;
    EXPECT_NE(run.out.find(row.mentions), std::string::npos) << run.out;
  }
}

TEST(CommandLine, VerifyAndJoinNameEveryPieceThatDoesNotMatchItsManifest) {
  {
    SCOPED_TRACE("a series as it was sent");
    const TempDir dir;
    WriteCheckedSeries(dir.Path());
    const Ran verified = RunCli(dir.Path(), {"verify", "data.001"});
    EXPECT_EQ(verified.out, "4 pieces match data.sha256\n");
    EXPECT_EQ(verified.status, 0);
    const Ran joined = RunCli(dir.Path(), {"join", "data.001"});
    EXPECT_EQ(joined.out, "data.xxx\nJoining Completed\n");
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(ReadFileBytes(dir / "data.xxx"), CheckedSeriesSource());
  }
  for (const SeriesDamage& damage : SeriesDamages()) {
    SCOPED_TRACE(damage.Name);
    const TempDir dir;
    WriteCheckedSeries(dir.Path());
    damage.Apply(dir.Path());
    // A piece beyond the four the manifest lists is one more looked at.
    const int pieces = std::max(4, std::stoi(damage.Faults.back().substr(5, 3)));
    std::string lines;
    for (const std::string& fault : damage.Faults) {
      lines += fault + "\n";
    }
    const bool one = damage.Faults.size() == 1;
    lines += std::to_string(damage.Faults.size()) + " of " + std::to_string(pieces) + " pieces " +
             (one ? "does" : "do") + " not match data.sha256\n";
    for (const char* named : {"data.001", "data.sha256"}) {
      const Ran verified = RunCli(dir.Path(), {"verify", named});
      EXPECT_EQ(verified.out, lines) << named;
      EXPECT_EQ(verified.err, "");
      EXPECT_EQ(verified.status, 1);
    }
    const Ran quiet = RunCli(dir.Path(), {"verify", "--quiet", "data.001"});
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_EQ(quiet.status, 1);

    const std::vector<std::string> before = NamesIn(dir.Path());
    const Ran joined = RunCli(dir.Path(), {"join", "data.001"});
    EXPECT_EQ(joined.out, "");
    EXPECT_EQ(joined.err, "partitor-cli: " + JoinedFaults(damage.Faults) + "\n");
    EXPECT_EQ(joined.status, 2);
    EXPECT_EQ(NamesIn(dir.Path()), before) << "nothing rebuilt";
  }
}

TEST(CommandLine, SplitWritesOneManifestOnOneProcessorAndOnMany) {
  const std::string bytes = PatternBytes(300 * 1024 + 5);
  std::vector<std::string> manifests;
  for (const bool oneProcessor : {true, false}) {
    SCOPED_TRACE(oneProcessor ? "one processor" : "all processors");
    const TempDir dir;
    WriteFileBytes(dir / "data.bin", bytes);
    const Ran run = RunCli(dir.Path(), {"split", "--manifest", "--size", "1", "data.bin"}, [&] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      if (oneProcessor && ::sched_setaffinity(0, sizeof one, &one) != 0) {
        ::_exit(126);
      }
    });
    ASSERT_EQ(run.status, 0) << run.err;
    manifests.push_back(ReadFileBytes(dir / "data.sha256"));
    EXPECT_EQ(RunSha256sum(dir.Path(), {"-c", "data.sha256"}).Status, 0);
    EXPECT_EQ(RunCli(dir.Path(), {"verify", "data.sha256"}).status, 0);
  }
  EXPECT_EQ(manifests[0], manifests[1]);
  EXPECT_EQ(std::count(manifests[0].begin(), manifests[0].end(), '\n'), 302) << "301 pieces";
}

TEST(CommandLine, FullDiskCutsSplitAndJoinShort) {
  MOUNT_SMALL_DISK_OR_SKIP(disk, 1024 * 1024);
  const std::string bytes = PatternBytes(600 * 1024);
  WriteFileBytes(*disk / "data.bin", bytes);
  Ran run = RunCli(disk->Path(), {"split", "--size", "100", "data.bin"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "partitor-cli: not anough drive space for output file\n");
  EXPECT_EQ(run.status, 1);

  // Pieces of 300 KiB and a target of 600 KiB do not fit together.
  for (const auto& entry : std::filesystem::directory_iterator(disk->Path())) {
    std::filesystem::remove(entry.path());
  }
  WriteFileBytes(*disk / "data.001", bytes.substr(0, 300 * 1024));
  WriteFileBytes(*disk / "data.002", bytes.substr(300 * 1024));
  run = RunCli(disk->Path(), {"join", "data.001"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "partitor-cli: Destination drive full or not ready\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_LT(FileLength(*disk / "data.xxx"), static_cast<std::int64_t>(bytes.size()));
}

// Under ulimit -f the kernel would end the program mid-piece with SIGXFSZ and
// no word; the write past the limit is a full disk instead.
TEST(CommandLine, FileSizeLimitCutsSplitAndJoinShortLikeAFullDisk) {
  constexpr rlim_t Limit = 200 * 1024;
  const auto limited = [] {
    const rlimit limit{Limit, Limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(126);
    }
  };
  const TempDir dir;
  const std::string bytes = PatternBytes(300 * 1024);
  WriteFileBytes(dir / "data.bin", bytes);
  Ran run = RunCli(dir.Path(), {"split", "--size", "250", "data.bin"}, limited);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "partitor-cli: not anough drive space for output file\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFileBytes(dir / "data.001"), bytes.substr(0, Limit));
  EXPECT_FALSE(PathExists(dir / "data.002"));

  // The first piece goes in whole, the second only up to the limit.
  const TempDir joined;
  WriteFileBytes(joined / "data.001", bytes.substr(0, 150 * 1024));
  WriteFileBytes(joined / "data.002", bytes.substr(150 * 1024));
  run = RunCli(joined.Path(), {"join", "data.001"}, limited);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "partitor-cli: Destination drive full or not ready\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFileBytes(joined / "data.xxx"), bytes.substr(0, Limit));
}

// As coreutils: output that did not get out is a failure, whatever the
// operation's outcome; a standard output that was closed but never written
// to is none.
TEST(CommandLine, StandardOutputThatTakesNothingIsAFailure) {
  const auto onDevFull = [] {
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0 || ::dup2(full, 1) < 0) {
      ::_exit(126);
    }
  };
  const auto closed = [] { ::close(1); };
  const std::string full = "partitor-cli: write error: No space left on device\n";
  const std::string bad = "partitor-cli: write error: Bad file descriptor\n";
  const struct {
    const char* name;
    std::function<void()> output;
    std::vector<std::string> args;
    std::string err;
    int status;
  } rows[] = {
      {"checksum into /dev/full", onDevFull, {"checksum", "a"}, full, 2},
      {"checksum with output closed", closed, {"checksum", "a"}, bad, 2},
      {"a sum before a failure",
       onDevFull,
       {"checksum", "a", "gone"},
       "partitor-cli: gone: File not found.\n" + full,
       2},
      {"compare of equal files", onDevFull, {"compare", "a", "a"}, full, 2},
      {"split that went through", onDevFull, {"split", "a"}, full, 2},
      {"help", closed, {"--help"}, bad, 2},
      {"version", onDevFull, {"--version"}, full, 2},
      {"nothing written, output closed",
       closed,
       {"checksum", "gone"},
       "partitor-cli: gone: File not found.\n",
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir dir;
    WriteFileBytes(dir / "a", Abc);
    const Ran run = RunCli(dir.Path(), row.args, row.output);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.status, row.status);
  }
}

// "f.001" and so on, as both splits name the pieces.
std::string PieceName(std::size_t number) {
  const std::string digits = std::to_string(number);
  return "f." + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// The pieces are what coreutils' split makes of the same file, but for our
// empty last piece after a length that is a multiple of the piece size.
TEST(CommandLine, PiecesMatchCoreutilsSplit) {
  if (std::system("split --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "coreutils split is not on this machine";
  }
  constexpr std::size_t Piece = 3 * 1024;
  const struct {
    std::size_t length;
    std::string ourSize, theirSize;
    std::size_t piece;
  } rows[] = {
      {0, "3K", "3K", Piece},         {1, "3K", "3K", Piece},
      {Piece - 1, "3K", "3K", Piece}, {Piece, "3K", "3K", Piece},
      {Piece + 1, "3K", "3K", Piece}, {3 * Piece, "3", "3K", Piece},
      {10000, "3K", "3K", Piece},     {2 * 1400 * 1024 + 5, "1400", "1400K", 1400 * 1024},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("length " + std::to_string(row.length) + ", size " + row.ourSize);
    const TempDir ours, theirs;
    const std::string bytes = PatternBytes(row.length, 7);
    WriteFileBytes(ours / "f.bin", bytes);
    WriteFileBytes(theirs / "f.bin", bytes);
    ASSERT_EQ(RunCli(ours.Path(), {"split", "--size", row.ourSize, "f.bin"}).status, 0);
    const std::string command = "cd '" + theirs.Path() + "' && split -b " + row.theirSize +
                                " --numeric-suffixes=1 -a 3 f.bin f.";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const std::size_t pieceCount = row.length / row.piece + 1;
    for (std::size_t k = 1; k <= pieceCount; ++k) {
      const std::string suffix = PieceName(k);
      SCOPED_TRACE(suffix);
      const bool emptyLast = k == pieceCount && row.length % row.piece == 0;
      if (emptyLast) {
        EXPECT_EQ(FileLength(ours / suffix), 0);
        EXPECT_FALSE(PathExists(theirs / suffix));
      } else {
        EXPECT_EQ(ReadFileBytes(ours / suffix), ReadFileBytes(theirs / suffix));
      }
    }
    const std::string next = PieceName(pieceCount + 1);
    EXPECT_FALSE(PathExists(ours / next));
    EXPECT_FALSE(PathExists(theirs / next));
  }
}

// A source past 4 GiB in pieces of 4 GiB less 1 KiB: lengths and positions
// that no 32-bit count holds.
TEST(CommandLine, FiveGiBSplitsAndJoinsBackEqual) {
  constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
  constexpr std::uint64_t Length = 5 * GiB, Piece = 4 * GiB - 1024;
  const TempDir dir;
  struct statvfs disk {};
  ASSERT_EQ(::statvfs(dir.Path().c_str(), &disk), 0);
  const std::uint64_t free = std::uint64_t{disk.f_bavail} * disk.f_frsize;
  if (free < 11 * GiB) {
    GTEST_SKIP() << "needs 11 GiB free in " << dir.Path()
                 << " for the pieces and the rebuilt file, has " << free / GiB << " GiB";
  }
  // Sparse, with marks at the piece boundary and the end so a misplaced
  // block shows.
  const std::string source = dir / "big.img";
  {
    const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(Length)), 0);
    for (const std::uint64_t at : {std::uint64_t{0}, Piece - 1, Piece, Length - 1}) {
      const char mark = static_cast<char>('A' + at % 23);
      ASSERT_EQ(::pwrite(fd, &mark, 1, static_cast<off_t>(at)), 1);
    }
    ::close(fd);
  }

  Ran run = RunCli(dir.Path(), {"split", "--size", "4194303", "big.img"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FileLength(dir / "big.001"), static_cast<std::int64_t>(Piece));
  EXPECT_EQ(FileLength(dir / "big.002"), static_cast<std::int64_t>(Length - Piece));
  EXPECT_FALSE(PathExists(dir / "big.003"));

  run = RunCli(dir.Path(), {"join", "big.001"});
  std::filesystem::remove(dir / "big.001");
  std::filesystem::remove(dir / "big.002");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "big.xxx\nJoining Completed\n");

  run = RunCli(dir.Path(), {"compare", "big.img", "big.xxx"});
  EXPECT_EQ(run.out, "files are equal\n");
  EXPECT_EQ(run.status, 0);
}

// On a terminal the line shows up while a large file is read and is gone
// before the outcome.
TEST(CommandLine, ProgressLineOnATerminalIsClearedAtTheEnd) {
  const TempDir dir;
  WriteFileBytes(dir / "large", std::string(40 * 1024 * 1024, '\1'));
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ExecIn(dir.Path(), PARTITOR_CLI, {"checksum", "large"});
  }
  std::string seen;
  char chunk[4096];
  for (ssize_t got; (got = ::read(terminal, chunk, sizeof chunk)) > 0;) {
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(terminal);
  EXPECT_EQ(ExitStatusOf(child), 0);
  const std::size_t line = seen.find(" MiB of 40.0 MiB");
  ASSERT_NE(line, std::string::npos) << seen;
  const std::size_t erased = seen.rfind("\r\033[K");
  ASSERT_NE(erased, std::string::npos);
  EXPECT_LT(line, erased);
  EXPECT_EQ(seen.substr(erased + 4), "766183  large\r\n");
}

TEST(PieceSize, AcceptsWholeKiBInEveryUnit) {
  const struct {
    const char* text;
    std::uint32_t kiB;
  } rows[] = {
      {"1", 1},
      {"1400", 1400},
      {"1K", 1},
      {"1.0K", 1},
      {"0.5M", 512},
      {"1.5M", 1536},
      {"4095M", 4193280},
      {"4194303", LargestPieceKiB},
      {"4194303K", LargestPieceKiB},
      {"1G", 1048576},
      {"0.00000095367431640625G", 1},
      {"007", 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(PieceSizeKiB(row.text), row.kiB);
  }
  for (const char* refused : {"0.3K", "0.0000009536743164062G", "4G", "3.9999999G", "0", "0.0M"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(PieceSizeKiB(refused), std::nullopt);
  }
}

TEST(ProgressText, TellsDoneTotalRateAndTimeLeft) {
  EXPECT_EQ(ProgressText(0, 1024, 0), "0 B of 1.0 KiB");
  EXPECT_EQ(ProgressText(256ull << 20, 1ull << 30, 2.0),
            "256.0 MiB of 1.0 GiB, 128.0 MiB/s, 0:06 left");
  EXPECT_EQ(ProgressText(1ull << 20, 8000ull << 20, 1.0),
            "1.0 MiB of 7.8 GiB, 1.0 MiB/s, 2:13:19 left");
}

}  // namespace
