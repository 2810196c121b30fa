#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/option_words.h"
#include "cli/piece_size.h"
#include "cli/progress_line.h"
#include "cli/quoted_name.h"
#include "testsupport/checked_series.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_dir.h"

namespace {

struct Ran {
  std::string out, err;
  int status = -1;
};

// The hint after an option error: to the command's own help.
std::string UsageTail(const std::string& command = "") {
  return "\nTry 'partitor-cli " + (command.empty() ? "" : command + " ") +
         "--help' for more information.\n";
}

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

// What a terminal's other side reads until the terminal is closed.
std::string ReadToEnd(int terminal) {
  std::string seen;
  char chunk[4096];
  for (ssize_t got; (got = ::read(terminal, chunk, sizeof chunk)) > 0;) {
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  return seen;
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
Ran RunIn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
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
    ExecIn(dir, program, args);
  }
  Ran run;
  run.status = ExitStatusOf(child);
  run.out = ReadFileBytes(outPath);
  run.err = ReadFileBytes(errPath);
  return run;
}

Ran RunCli(const std::string& dir, const std::vector<std::string>& args,
           const std::function<void()>& inChild = {}) {
  return RunIn(dir, PARTITOR_CLI, args, inChild);
}

// In a child about to run the program: keeps it to the processor it is on,
// as taskset -c would; ends the child where that cannot be.
void KeepToOneProcessor() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  if (::sched_setaffinity(0, sizeof one, &one) != 0) {
    ::_exit(126);
  }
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
  const char* input = nullptr;  // the file of the directory that is standard input
};

std::string SizeRefusal(const std::string& text) {
  return "partitor-cli split: " + ReadPieceSize(text).Refusal + UsageTail("split");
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
       "partitor-cli split: big.bin: needs more than 999 pieces of 1K; use a piece size of at "
       "least "
       "2K\n",
       2,
       {},
       {"big.001"}},
      {"split of a source that is its own first piece",
       {{"data.001", Abc}},
       {"split", "data.001"},
       "",
       "partitor-cli split: source file name collides with its piece names (data.001)\n",
       2,
       {{"data.001", Abc}},
       {}},
      {"split beside the pieces of an earlier one beyond the new series",
       {{"data.zip", Abc}, {"data.002", "stale"}, {"data.003", "stale"}},
       {"split", "data.zip"},
       "",
       "partitor-cli split: data.002 and 1 more, beyond the new series, are left as they were\n",
       2,
       {{"data.001", Abc}, {"data.002", "stale"}, {"data.003", "stale"}},
       {}},
      {"split of a missing file",
       {},
       {"split", "nofile.bin"},
       "",
       "partitor-cli split: nofile.bin: No such file or directory\n",
       2,
       {},
       {"nofile.001"}},
      {"split without a file",
       {},
       {"split"},
       "",
       "partitor-cli split: missing operand FILE" + UsageTail("split"),
       2,
       {},
       {}},
      {"split of two files",
       {{"a", Abc}},
       {"split", "a", "b"},
       "",
       "partitor-cli split: extra operand 'b'" + UsageTail("split"),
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
      // The target holds what came before; the status tells it is not all.
      {"join of a series with a missing piece",
       {{"data.001", "ab"}, {"data.003", "c"}},
       {"join", "data.001"},
       "",
       "partitor-cli join: data.002 is missing; data.003 was not joined; data.xxx holds data.001\n",
       2,
       {{"data.xxx", "ab"}},
       {}},
      {"join of a series cut off after a full piece",
       {{"data.001", "ab"}, {"data.002", "cd"}},
       {"join", "data.001"},
       "",
       "partitor-cli join: data.002, the last piece, is as long as data.001: the pieces after it "
       "are "
       "missing; data.xxx holds data.001 to data.002\n",
       2,
       {{"data.xxx", "abcd"}},
       {}},
      {"join of a piece that is not the first",
       {{"data.002", Abc}},
       {"join", "data.002"},
       "",
       "partitor-cli join: data.002: invalid split sourcefile name\n",
       2,
       {},
       {"data.xxx"}},
      {"join of a name without the dot",
       {{"data001", Abc}},
       {"join", "data001"},
       "",
       "partitor-cli join: data001: invalid split sourcefile name\n",
       2,
       {},
       {"data.xxx"}},
      {"join of a missing first piece",
       {},
       {"join", "gone.001"},
       "",
       "partitor-cli join: gone.001: No such file or directory\n",
       2,
       {},
       {"gone.xxx"}},
      {"join without a piece",
       {},
       {"join"},
       "",
       "partitor-cli join: missing operand FIRST.001" + UsageTail("join"),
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
       "partitor-cli compare: b: No such file or directory\n",
       2,
       {},
       {}},
      {"compare of one file",
       {{"a", Abc}},
       {"compare", "a"},
       "",
       "partitor-cli compare: missing operand FILE2" + UsageTail("compare"),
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
       "partitor-cli checksum: missing: No such file or directory\n",
       2,
       {},
       {}},
      // As sum and sha256sum: no FILE is standard input.
      {"checksum without a file",
       {{"abc.txt", Abc}},
       {"checksum"},
       "294  -\n",
       "",
       0,
       {},
       {},
       "abc.txt"},

      {"checksum of a name over the system's limit",
       {},
       {"checksum", std::string(300, 'n')},
       "",
       "partitor-cli checksum: " + std::string(300, 'n') + ": File name too long\n",
       2,
       {},
       {}},

      {"verify without a manifest",
       {{"data.001", Abc}},
       {"verify", "data.001"},
       "",
       "partitor-cli verify: data.sha256: No such file or directory\n",
       2,
       {},
       {}},
      {"verify of a name that is neither a first piece nor a manifest",
       {{"data.bin", Abc}},
       {"verify", "data.bin"},
       "",
       "partitor-cli verify: neither a first piece (.001), a manifest (.sha256) nor a recovery "
       "file (.par2): data.bin\n",
       2,
       {},
       {}},
      {"repair of a name that is neither a first piece nor a recovery file",
       {{"data.bin", Abc}},
       {"repair", "data.bin"},
       "",
       "partitor-cli repair: neither a first piece (.001) nor a recovery file (.par2): data.bin\n",
       2,
       {},
       {}},
      {"repair without recovery files",
       {{"data.001", Abc}},
       {"repair", "data.001"},
       "",
       "partitor-cli repair: no recovery file of the series lies beside it (data.par2)\n",
       2,
       {{"data.001", Abc}},
       {"data.par2"}},
      {"verify against a list of other files",
       {{"data.001", Abc}, {"data.sha256", std::string(64, 'a') + "  other.iso\n"}},
       {"verify", "data.sha256"},
       "",
       "partitor-cli verify: data.sha256 lists no piece of the series data.001, data.002, ...\n",
       2,
       {},
       {}},
      {"verify against the person's notes under the manifest's name",
       {{"data.001", Abc}, {"data.sha256", "the notes of the person\n"}},
       {"verify", "data.001"},
       "",
       "partitor-cli verify: data.sha256 has no line in a form that sha256sum reads\n",
       2,
       {},
       {}},
      {"verify against a manifest that names a piece in a form sha256sum does not read",
       {{"data.001", Abc}, {"data.sha256", "MD5 (data.001) = 0\n"}},
       {"verify", "data.sha256"},
       "",
       "partitor-cli verify: data.sha256 is damaged: line 1 lists data.001 in no form that "
       "sha256sum "
       "reads\n",
       2,
       {},
       {}},
      {"join beside a manifest that names a piece in a form sha256sum does not read",
       {{"data.001", Abc}, {"data.sha256", "MD5 (data.001) = 0\n"}},
       {"join", "data.001"},
       "",
       "partitor-cli join: data.sha256 is damaged: line 1 lists data.001 in no form that sha256sum "
       "reads\n",
       2,
       {},
       {"data.xxx"}},
      {"split with a manifest of a source named as a piece of its series",
       {{"data.500", Abc}},
       {"split", "--manifest", "data.500"},
       "",
       "partitor-cli split: source file name is a name of its series, so the manifest cannot list "
       "it "
       "(data.500)\n",
       2,
       {{"data.500", Abc}},
       {"data.001", "data.sha256"}},
      {"split with a manifest whose name would be over the system's limit",
       {{std::string(251, 'n') + ".bin", Abc}},
       {"split", "--manifest", std::string(251, 'n') + ".bin"},
       "",
       "partitor-cli split: manifest name is too long, over 255 bytes (" + std::string(251, 'n') +
           ".sha256)\n",
       2,
       {},
       {std::string(251, 'n') + ".001"}},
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
      {"version",
       {},
       {"--version"},
       "partitor-cli 1.2\nCopyright (C) 2026 The Partitor developers.\nLicense MIT: "
       "<https://opensource.org/licenses/MIT>.\nThis is free software: you are free to change "
       "and redistribute it.\nThere is NO WARRANTY, to the extent permitted by law.\n",
       "",
       0,
       {},
       {}},
      {"no command", {}, {}, "", "partitor-cli: missing command" + UsageTail(), 2, {}, {}},
      {"unknown command",
       {{"x", Abc}},
       {"frob", "x"},
       "",
       "partitor-cli: 'frob' is not a command; see 'partitor-cli --help'\n",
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
      {"split with recovery data",
       {{"abc.txt", Abc}},
       {"split", "-s", "1", "--recovery", "50%", "abc.txt"},
       "Splitting Completed\nrecovery data: 1 recovery slice of 4 bytes for 50% of 1 slice in "
       "the pieces; a full piece holds 1\n",
       "",
       0,
       {{"abc.001", Abc}},
       {"abc.002"}},
      {"split with a percentage of nothing",
       {{"abc.txt", Abc}},
       {"split", "--recovery=0", "abc.txt"},
       "",
       "partitor-cli split: invalid percentage '0': a whole number from 1 to 100" +
           UsageTail("split"),
       2,
       {},
       {"abc.001", "abc.par2"}},
      {"split with more recovery data than data",
       {{"abc.txt", Abc}},
       {"split", "--recovery", "101%", "abc.txt"},
       "",
       "partitor-cli split: invalid percentage '101%': a whole number from 1 to 100" +
           UsageTail("split"),
       2,
       {},
       {"abc.001", "abc.par2"}},
      // As getopt_long: the last of an option given twice wins.
      {"split given its size twice",
       {{"data.bin", block}},
       {"split", "-s", "1", "--size=2", "data.bin"},
       "Splitting Completed\n",
       "",
       0,
       {{"data.001", block.substr(0, 2048)}, {"data.002", block.substr(2048)}},
       {"data.003"}},
      {"checksum with an option it does not have",
       {{"a", Abc}},
       {"checksum", "-x", "a"},
       "",
       "partitor-cli checksum: invalid option -- 'x'" + UsageTail("checksum"),
       2,
       {},
       {}},
      {"join with a long option it does not have",
       {{"a.001", Abc}},
       {"join", "--frob=1", "a.001"},
       "",
       "partitor-cli join: unrecognized option '--frob'" + UsageTail("join"),
       2,
       {},
       {"a.xxx"}},
      {"split to pieces named elsewhere, quietly",
       {{"data.bin", block}},
       {"split", "-q", "-s", "2K", "-o", "sub-piece", "data.bin"},
       "",
       "",
       0,
       {{"sub-piece.001", block.substr(0, 2048)}, {"sub-piece.002", block.substr(2048)}},
       {"data.001"}},
      {"split of standard input",
       {{"data.bin", block}},
       {"split", "--size=1", "--output=in", "-"},
       "Splitting Completed\n",
       "",
       0,
       {{"in.001", block.substr(0, 1024)}, {"in.003", block.substr(2048)}},
       {},
       "data.bin"},
      {"split of standard input without a name for its pieces",
       {{"data.bin", block}},
       {"split", "-"},
       "",
       "partitor-cli split: standard input has no name to give its pieces; name them with -o "
       "BASE" +
           UsageTail("split"),
       2,
       {},
       {".001", "-.001"},
       "data.bin"},
      {"join to a name of one's own",
       {{"data.001", "ab"}, {"data.002", "c"}},
       {"join", "-o", "rebuilt.zip", "data.001"},
       "rebuilt.zip\nJoining Completed\n",
       "",
       0,
       {{"rebuilt.zip", Abc}},
       {"data.xxx"}},
      {"join to a name that is taken",
       {{"data.001", "ab"}, {"data.002", "c"}, {"rebuilt.zip", "keep"}},
       {"join", "-o", "rebuilt.zip", "data.001"},
       "",
       "partitor-cli join: rebuilt.zip: File exists, not overwritten\n",
       2,
       {{"rebuilt.zip", "keep"}},
       {"data.xxx"}},
      {"join to a directory",
       {{"data.001", "ab"}, {"data.002", "c"}, {"od/", ""}},
       {"join", "-o", "od", "data.001"},
       "",
       "partitor-cli join: od: Is a directory\n",
       2,
       {},
       {"data.xxx", "od/data.xxx"}},
      {"join to a directory named with a slash",
       {{"data.001", "ab"}, {"data.002", "c"}, {"od/", ""}},
       {"join", "-o", "od/", "data.001"},
       "",
       "partitor-cli join: od/: Is a directory\n",
       2,
       {},
       {"data.xxx", "od/data.xxx"}},
      // The pieces would be od/.001, od/.002, ...
      {"split to a directory named with a slash",
       {{"data.bin", block}, {"od/", ""}},
       {"split", "-s", "1", "-o", "od/", "data.bin"},
       "",
       "partitor-cli split: od/: Is a directory\n",
       2,
       {},
       {"od/.001", "data.001"}},
      {"join to standard output, quietly",
       {{"data.001", "ab"}, {"data.002", "c"}},
       {"join", "--quiet", "--output=-", "data.001"},
       Abc,
       "",
       0,
       {},
       {"data.xxx", "-"}},
      {"join of a series with a gap",
       {{"data.001", "ab"}, {"data.002", "c"}, {"data.004", "d"}},
       {"join", "data.001"},
       "",
       "partitor-cli join: data.003 is missing; data.004 was not joined; data.xxx holds data.001 "
       "to "
       "data.002\n",
       2,
       {{"data.xxx", Abc}},
       {}},
      {"compare, silent, of files that differ",
       {{"a", Abc}, {"b", "abd"}},
       {"compare", "-s", "a", "b"},
       "",
       "",
       1,
       {},
       {}},
      {"compare of standard input with a file",
       {{"a", Abc}, {"b", Abc}},
       {"compare", "-", "b"},
       "files are equal\n",
       "",
       0,
       {},
       {},
       "a"},
      {"checksum of standard input",
       {{"abc.txt", Abc}},
       {"checksum", "-"},
       "294  -\n",
       "",
       0,
       {},
       {},
       "abc.txt"},
      // Failed calls as coreutils tell them: the command, the file as given,
      // the system's reason.
      {"compare with a directory",
       {{"a", Abc}, {"od/", ""}},
       {"compare", "a", "od"},
       "",
       "partitor-cli compare: od: Is a directory\n",
       2,
       {},
       {}},
      {"split into a directory that does not exist",
       {{"data.bin", Abc}},
       {"split", "-o", "out/p", "data.bin"},
       "",
       "partitor-cli split: out/p.001: No such file or directory\n",
       2,
       {},
       {"out"}},
      {"split under a file taken for a directory",
       {{"data.bin", Abc}},
       {"split", "-o", "data.bin/x", "data.bin"},
       "",
       "partitor-cli split: data.bin/x.001: Not a directory\n",
       2,
       {{"data.bin", Abc}},
       {}},
      {"join onto a device",
       {{"data.001", Abc}},
       {"join", "-o", "/dev/null", "data.001"},
       "",
       "partitor-cli join: /dev/null: not a regular file, not overwritten\n",
       2,
       {},
       {"data.xxx"}},
      {"join of a name a shell would split, and bytes that are no UTF-8",
       {},
       {"join", "my piece\xff.001"},
       "",
       "partitor-cli join: 'my piece'$'\\377''.001': No such file or directory\n",
       2,
       {},
       {}},
      {"checksum of a name with a quote",
       {},
       {"checksum", "it's"},
       "",
       "partitor-cli checksum: 'it'\\''s': No such file or directory\n",
       2,
       {},
       {}},
      // Options as getopt_long reads them.
      {"version, abbreviated",
       {},
       {"--ver"},
       "partitor-cli 1.2\nCopyright (C) 2026 The Partitor developers.\nLicense MIT: "
       "<https://opensource.org/licenses/MIT>.\nThis is free software: you are free to change "
       "and redistribute it.\nThere is NO WARRANTY, to the extent permitted by law.\n",
       "",
       0,
       {},
       {}},
      {"split with abbreviated options and grouped short ones",
       {{"data.bin", block}},
       {"split", "--si=2", "-qo", "p", "--man", "data.bin"},
       "",
       "",
       0,
       {{"p.001", block.substr(0, 2048)}, {"p.002", block.substr(2048)}},
       {"data.001"}},
      {"split with a size glued to its short option",
       {{"data.bin", block}},
       {"split", "-qs2", "data.bin"},
       "",
       "",
       0,
       {{"data.001", block.substr(0, 2048)}, {"data.002", block.substr(2048)}},
       {}},
      {"split to a base that begins with a dash",
       {{"data.bin", Abc}},
       {"split", "-q", "-o", "-p", "data.bin"},
       "",
       "",
       0,
       {{"-p.001", Abc}},
       {"data.001"}},
      {"an unknown option before a missing operand",
       {{"abc.txt", Abc}},
       {"split", "-q", "-s", "10K", "-dash.bin"},
       "",
       "partitor-cli split: invalid option -- 'd'" + UsageTail("split"),
       2,
       {},
       {"abc.001"}},
      {"an unknown long option before a missing operand",
       {},
       {"join", "--frob"},
       "",
       "partitor-cli join: unrecognized option '--frob'" + UsageTail("join"),
       2,
       {},
       {}},
      {"a flag given a value",
       {{"abc.txt", Abc}},
       {"split", "--quiet=yes", "abc.txt"},
       "",
       "partitor-cli split: option '--quiet' doesn't allow an argument" + UsageTail("split"),
       2,
       {},
       {"abc.001"}},
      {"an option without its value",
       {{"abc.txt", Abc}},
       {"split", "abc.txt", "-o"},
       "",
       "partitor-cli split: option requires an argument -- 'o'" + UsageTail("split"),
       2,
       {},
       {"abc.001"}},
      {"a long option without its value",
       {{"abc.txt", Abc}},
       {"split", "abc.txt", "--output"},
       "",
       "partitor-cli split: option '--output' requires an argument" + UsageTail("split"),
       2,
       {},
       {"abc.001"}},
      {"an empty base",
       {{"abc.txt", Abc}},
       {"split", "--output=", "abc.txt"},
       "",
       "partitor-cli split: option '--output' needs a value that is not empty" + UsageTail("split"),
       2,
       {},
       {"abc.001", ".001"}},
      {"an empty target",
       {{"data.001", Abc}},
       {"join", "-o", "", "data.001"},
       "",
       "partitor-cli join: option '--output' needs a value that is not empty" + UsageTail("join"),
       2,
       {},
       {"data.xxx"}},
      {"split with a size in m, as GNU split takes it",
       {{"abc.txt", Abc}},
       {"split", "-s", "1m", "abc.txt"},
       "Splitting Completed\n",
       "",
       0,
       {{"abc.001", Abc}},
       {}},
      // Standard input and output as the shell has them.
      {"split of standard input with a manifest, which lists the pieces alone",
       {{"data.bin", Abc}},
       {"split", "--manifest", "-o", "st", "-"},
       "Splitting Completed\n",
       "",
       0,
       {{"st.001", Abc},
        {"st.sha256",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  st.001\n"}},
       {},
       "data.bin"},
      {"compare of standard input with itself",
       {{"data.bin", Abc}},
       {"compare", "-", "-"},
       "files are equal\n",
       "",
       0,
       {},
       {},
       "data.bin"},
  };
  // Each refused before the file is opened: no piece appears.
  for (const char* size : {"0", "0K", "1.5K", "1.5", "4G", "4194304", "4096M", "-1", "abc", "",
                           "12X", "1.5KB", "+5", " 5", "5.", ".5M", "1e3", "1kb", "5GB"}) {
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

std::string TraceOf(const Invocation& row) {
  return std::string(row.name) + ": partitor-cli " +
         (row.args.empty() ? std::string() : row.args.front() + " ... " + row.args.back());
}

// A name that ends in "/" is made as a directory.
void WriteFilesBefore(const Invocation& row, const TempDir& dir) {
  for (const FileBytes& file : row.before) {
    if (file.name.ends_with('/')) {
      ASSERT_EQ(::mkdir((dir / file.name).c_str(), 0755), 0) << file.name;
    } else {
      WriteFileBytes(dir / file.name, file.bytes);
    }
  }
}

// Runs the row in dir, which holds its files, and checks what it gave.
void ExpectOutcome(const Invocation& row, const TempDir& dir) {
  const std::string input = row.input == nullptr ? "/dev/null" : dir / row.input;
  const Ran run = RunCli(dir.Path(), row.args, [&] {
    const int fd = ::open(input.c_str(), O_RDONLY);
    if (fd < 0 || ::dup2(fd, 0) < 0) {
      ::_exit(126);
    }
  });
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

TEST(CommandLine, InvocationsGiveTheirOutputAndStatus) {
  for (const Invocation& row : Invocations()) {
    SCOPED_TRACE(TraceOf(row));
    const TempDir dir;
    WriteFilesBefore(row, dir);
    ExpectOutcome(row, dir);
  }
}

// A directory that takes new names but lets none be removed or replaced
// (chattr +a), until the end.
class AppendOnly {
 public:
  explicit AppendOnly(const std::string& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    made_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0 &&
            ::ioctl(fd_, FS_IOC_SETFLAGS, &(flags_ |= FS_APPEND_FL)) == 0;
    why_ = made_ ? "" : std::strerror(errno);
  }
  ~AppendOnly() {
    if (made_) {
      flags_ &= ~FS_APPEND_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    }
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  AppendOnly(const AppendOnly&) = delete;
  AppendOnly& operator=(const AppendOnly&) = delete;

  bool Made() const { return made_; }
  const std::string& WhyNot() const { return why_; }

 private:
  int fd_;
  int flags_ = 0;
  bool made_ = false;
  std::string why_;
};

TEST(CommandLine, AJoinToStandardOutputNeverWritesIntoAPiece) {
  const struct {
    const char* name;
    const char* output;  // the file of the directory that is standard output
    int flags;
    std::string err;
    int status;
    std::string outputAfter;
  } rows[] = {
      // join -o - data.001 >> data.002
      {"appended to the second piece", "data.002", O_APPEND,
       "partitor-cli join: data.002 is a piece of the series, not written\n", 2, "cd"},
      // join -o - data.001 1<> data.001
      {"opened onto the first piece", "data.001", 0,
       "partitor-cli join: data.001 is a piece of the series, not written\n", 2, "ab"},
      {"appended to another file", "other", O_APPEND, "", 0, "old abcde"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir dir;
    WriteFileBytes(dir / "data.001", "ab");
    WriteFileBytes(dir / "data.002", "cd");
    WriteFileBytes(dir / "data.003", "e");
    WriteFileBytes(dir / "other", "old ");
    const std::string output = dir / row.output;
    const Ran run = RunCli(dir.Path(), {"join", "-q", "-o", "-", "data.001"}, [&] {
      const int fd = ::open(output.c_str(), O_WRONLY | row.flags);
      if (fd < 0 || ::dup2(fd, 1) < 0) {
        ::_exit(126);
      }
    });
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(ReadFileBytes(output), row.outputAfter);
    EXPECT_EQ(ReadFileBytes(dir / "data.001") + ReadFileBytes(dir / "data.002"), "abcd");
  }
}

// A first piece that is no file to read to its end is refused with its
// name, never read for ever, never waited on, never a crash.
TEST(CommandLine, AFirstPieceThatIsNoRegularFileIsRefusedByName) {
  const struct {
    const char* name;
    std::function<bool(const TempDir& dir)> make;
  } rows[] = {
      {"a link to /dev/null",
       [](const TempDir& dir) { return ::symlink("/dev/null", (dir / "n.001").c_str()) == 0; }},
      {"a link to /dev/zero",
       [](const TempDir& dir) { return ::symlink("/dev/zero", (dir / "n.001").c_str()) == 0; }},
      {"a FIFO with a writer",
       [](const TempDir& dir) {
         // Held open for writing (without waiting) by the test until the end.
         return ::mkfifo((dir / "n.001").c_str(), 0600) == 0 &&
                ::open((dir / "n.001").c_str(), O_RDWR | O_CLOEXEC) >= 0;
       }},
      {"a FIFO nobody writes",
       [](const TempDir& dir) { return ::mkfifo((dir / "n.001").c_str(), 0600) == 0; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir dir;
    ASSERT_TRUE(row.make(dir)) << std::strerror(errno);
    WriteFileBytes(dir / "n.002", "more");
    const Ran run = RunCli(dir.Path(), {"join", "n.001"});
    EXPECT_EQ(run.err, "partitor-cli join: n.001 is not a regular file; n.002 was not joined\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"n.001", "n.002"}));
  }
  // A manifest is never read from a stream either.
  const TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "n.sha256").c_str(), 0600), 0);
  const Ran verified = RunCli(dir.Path(), {"verify", "n.sha256"});
  EXPECT_EQ(verified.err, "partitor-cli verify: n.sha256: Illegal seek\n");
  EXPECT_EQ(verified.status, 2);
}

// A stream's length is known only at its end: one that needs a thousandth
// piece ends the run there, its 999 pieces whole and told as no whole
// series, and no piece under the one name that all later numbers share.
TEST(CommandLine, AStreamThatNeedsAThousandthPieceIsRefusedThere) {
  const TempDir dir;
  const std::string bytes = PatternBytes(999 * 1024 + 1);
  WriteFileBytes(dir / "stream", bytes);
  const std::string stream = dir / "stream";
  // Through a pipe: from the file itself the length would be known ahead.
  const Ran run = RunCli(dir.Path(), {"split", "-s", "1", "-o", "s", "-"}, [&] {
    int ends[2];
    if (::pipe(ends) != 0) {
      ::_exit(126);
    }
    if (::fork() == 0) {
      ::close(ends[0]);
      ::_exit(WriteAll(ends[1], bytes) ? 0 : 1);
    }
    if (::dup2(ends[0], 0) < 0) {
      ::_exit(126);
    }
    ::close(ends[0]);
    ::close(ends[1]);
  });
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("999 pieces"), std::string::npos) << run.err;
  EXPECT_FALSE(PathExists(dir / "s.max"));
  EXPECT_EQ(ReadFileBytes(dir / "s.999"), bytes.substr(998 * 1024, 1024));
  const Ran joined = RunCli(dir.Path(), {"join", "-o", "joined", "s.001"});
  EXPECT_EQ(joined.status, 2) << "the series is told as cut off";
}

TEST(CommandLine, AnAppendOnlyDirectoryKeepsOldPiecesAndTheStatusSaysSo) {
  const std::string bytes = PatternBytes(1500);
  const Invocation rows[] = {
      {"a piece of an earlier split after the new ones",
       {{"data.zip", bytes}, {"data.003", "stale"}},
       {"split", "--size", "1", "data.zip"},
       "",
       "partitor-cli split: data.003, beyond the new series, is left as it was\n",
       2,
       {{"data.001", bytes.substr(0, 1024)},
        {"data.002", bytes.substr(1024)},
        {"data.003", "stale"}},
       {}},
      {"pieces of an earlier split under the new names",
       {{"data.zip", bytes}, {"data.001", "old"}, {"data.002", "old"}},
       {"split", "--size", "1", "data.zip"},
       "",
       // The name after a full piece is cleared before that piece is named.
       "partitor-cli split: data.002: Operation not permitted\n",
       2,
       {{"data.001", "old"}, {"data.002", "old"}},
       {}},
  };
  for (const Invocation& row : rows) {
    SCOPED_TRACE(TraceOf(row));
    const TempDir dir;
    WriteFilesBefore(row, dir);
    const AppendOnly appendOnly(dir.Path());
    if (!appendOnly.Made()) {
      GTEST_SKIP() << "cannot make a directory append-only here: " << appendOnly.WhyNot();
    }
    ExpectOutcome(row, dir);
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
      {{"join", "-h"}, "Usage: partitor-cli join [OPTION]... FIRST.001\n", "  -o, --output=TARGET"},
      {{"compare", "--help"},
       "Usage: partitor-cli compare [OPTION]... FILE1 FILE2\n",
       "  -s, --silent"},
      {{"checksum", "--help"}, "Usage: partitor-cli checksum [FILE]...\n", "13725619"},
      {{"verify", "--help"},
       "Usage: partitor-cli verify [OPTION]... FIRST.001|BASE.sha256|BASE.par2\n",
       "  -q, --quiet"},
      // Unambiguous abbreviations, as getopt_long takes them.
      {{"--hel"}, "Usage: partitor-cli COMMAND [ARGUMENT]...\n", "verify"},
      {{"split", "--he"}, "Usage: partitor-cli split [OPTION]... FILE\n", "--manifest"},
      {{"split", "--help"}, "Usage: partitor-cli split [OPTION]... FILE\n", "sha256sum -c"},
      {{"repair", "--help"},
       "Usage: partitor-cli repair [OPTION]... FIRST.001|BASE.par2\n",
       "recovery data is too little"},
      {{"split", "--help"},
       "Usage: partitor-cli split [OPTION]... FILE\n",
       "      --recovery=PERCENT"},
  };
  const TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.usage);
    const Ran run = RunCli(dir.Path(), row.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with(row.usage)) << run.out;
    EXPECT_NE(run.out.find(row.mentions), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nReport problems to "), std::string::npos) << run.out;
    // The width of a terminal, as coreutils' help keeps.
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 79U) << line;
    }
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
    std::string lines;
    for (const std::string& fault : damage.Faults) {
      lines += fault + "\n";
    }
    const bool one = damage.Faults.size() == 1;
    lines += std::to_string(damage.Faults.size()) + " of " + std::to_string(damage.PiecesLooked) +
             " pieces " + (one ? "does" : "do") + " not match data.sha256\n";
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
    EXPECT_EQ(joined.err, "partitor-cli join: " + JoinedFaults(damage.Faults) + "\n");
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
      if (oneProcessor) {
        KeepToOneProcessor();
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

// Files long enough to be read in ranges where there are processors to
// share, and in one stream on one.
TEST(CommandLine, CompareAndChecksumAnswerAlikeOnOneProcessorAndOnMany) {
  const TempDir dir;
  const std::string bytes = PatternBytes(40 * 1024 * 1024 + 3);
  std::string near = bytes, early = bytes;
  near[near.size() - 2] ^= 1;
  early[9 * 1024 * 1024 + 5] ^= 1;
  WriteFileBytes(dir / "a", bytes);
  WriteFileBytes(dir / "same", bytes);
  WriteFileBytes(dir / "near", near);
  WriteFileBytes(dir / "early", early);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string told;  // in what it prints
  } rows[] = {
      {"equal", {"compare", "a", "same"}, "files are equal"},
      {"a difference near the end", {"compare", "a", "near"}, "position h02800001"},
      {"a difference early and one near the end",
       {"compare", "early", "near"},
       "position h00900005"},
      {"checksums", {"checksum", "a", "near", "early"}, "  early\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> outs;
    for (const bool oneProcessor : {true, false}) {
      const Ran run = RunCli(dir.Path(), row.args, [&] {
        if (oneProcessor) {
          KeepToOneProcessor();
        }
      });
      EXPECT_EQ(run.err, "");
      EXPECT_NE(run.out.find(row.told), std::string::npos) << run.out;
      outs.push_back(run.out);
    }
    EXPECT_EQ(outs[0], outs[1]);
  }
}

// The dynamic loader tells every library it opens on standard error under
// LD_DEBUG=files: a run that hashes nothing must start without the crypto
// library, and one that hashes must still find it.
TEST(CommandLine, OnlyARunThatHashesOpensTheCryptoLibrary) {
  const TempDir dir;
  WriteFileBytes(dir / "data.bin", PatternBytes(3000));
  const struct {
    std::vector<std::string> args;
    bool hashes;
  } rows[] = {
      {{"compare", "data.bin", "data.bin"}, false},
      {{"checksum", "data.bin"}, false},
      {{"split", "--quiet", "--size", "1", "data.bin"}, false},
      {{"join", "--quiet", "-o", "plain", "data.001"}, false},
      {{"split", "--quiet", "--manifest", "--size", "1", "data.bin"}, true},
      {{"verify", "--quiet", "data.sha256"}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args[0] + (row.hashes ? " that hashes" : ""));
    const Ran run = RunCli(dir.Path(), row.args, [] { ::setenv("LD_DEBUG", "files", 1); });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("libcrypto") != std::string::npos, row.hashes) << run.err;
  }
}

TEST(CommandLine, FullDiskCutsSplitAndJoinShort) {
  MOUNT_SMALL_DISK_OR_SKIP(disk, 1024 * 1024);
  const std::string bytes = PatternBytes(600 * 1024);
  WriteFileBytes(*disk / "data.bin", bytes);
  Ran run = RunCli(disk->Path(), {"split", "--size", "100", "data.bin"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "partitor-cli split: not anough drive space for output file\n");
  EXPECT_EQ(run.status, 2) << "a run cut short did not complete";

  // Pieces of 300 KiB and a target of 600 KiB do not fit together.
  for (const auto& entry : std::filesystem::directory_iterator(disk->Path())) {
    std::filesystem::remove(entry.path());
  }
  WriteFileBytes(*disk / "data.001", bytes.substr(0, 300 * 1024));
  WriteFileBytes(*disk / "data.002", bytes.substr(300 * 1024));
  run = RunCli(disk->Path(), {"join", "data.001"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "partitor-cli join: data.xxx: Destination drive full or not ready\n");
  EXPECT_EQ(run.status, 2) << "a run cut short did not complete";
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
  EXPECT_EQ(run.err, "partitor-cli split: not anough drive space for output file\n");
  EXPECT_EQ(run.status, 2) << "a run cut short did not complete";
  EXPECT_FALSE(PathExists(dir / "data.001")) << "a piece cut short has no name";
  EXPECT_FALSE(PathExists(dir / "data.002"));

  // The first piece goes in whole, the second only up to the limit.
  const TempDir joined;
  WriteFileBytes(joined / "data.001", bytes.substr(0, 150 * 1024));
  WriteFileBytes(joined / "data.002", bytes.substr(150 * 1024));
  run = RunCli(joined.Path(), {"join", "data.001"}, limited);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "partitor-cli join: data.xxx: Destination drive full or not ready\n");
  EXPECT_EQ(run.status, 2) << "a run cut short did not complete";
  EXPECT_EQ(ReadFileBytes(joined / "data.xxx"), bytes.substr(0, Limit));
}

// Under `ulimit -n 16` (coreutils' split needs 4), neither the pieces that
// wait for one sync nor the workers that hash them take more descriptors
// than the limit leaves.
TEST(CommandLine, AHundredPiecesAreSplitCheckedAndJoinedWithSixteenDescriptors) {
  const auto fewDescriptors = [] {
    const rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      ::_exit(126);
    }
  };
  const std::string bytes = PatternBytes(99 * 1024 + 5);
  for (const bool manifest : {false, true}) {
    SCOPED_TRACE(manifest ? "with a manifest" : "without a manifest");
    const TempDir dir;
    WriteFileBytes(dir / "data.bin", bytes);
    std::vector<std::string> split = {"split", "--size", "1", "data.bin"};
    if (manifest) {
      split.insert(split.begin() + 1, "--manifest");
    }
    const Ran splitRun = RunCli(dir.Path(), split, fewDescriptors);
    ASSERT_EQ(splitRun.status, 0) << splitRun.err;
    EXPECT_EQ(ReadFileBytes(dir / "data.100"), bytes.substr(99 * 1024));
    EXPECT_FALSE(PathExists(dir / "data.101"));
    if (manifest) {
      EXPECT_EQ(RunSha256sum(dir.Path(), {"-c", "--quiet", "data.sha256"}).Status, 0);
      const Ran verified = RunCli(dir.Path(), {"verify", "data.sha256"}, fewDescriptors);
      EXPECT_EQ(verified.out + verified.err, "100 pieces match data.sha256\n");
      EXPECT_EQ(verified.status, 0);
    }
    const Ran joined = RunCli(dir.Path(), {"join", "--quiet", "data.001"}, fewDescriptors);
    EXPECT_EQ(joined.out + joined.err, "");
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(ReadFileBytes(dir / "data.xxx"), bytes);
  }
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
  // Told by the command that wrote, as coreutils tell it.
  const auto full = [](const std::string& program) {
    return program + ": write error: No space left on device\n";
  };
  const auto bad = [](const std::string& program) {
    return program + ": write error: Bad file descriptor\n";
  };
  const struct {
    const char* name;
    std::function<void()> output;
    std::vector<std::string> args;
    std::string err;
    int status;
  } rows[] = {
      {"checksum into /dev/full", onDevFull, {"checksum", "a"}, full("partitor-cli checksum"), 2},
      {"checksum with output closed", closed, {"checksum", "a"}, bad("partitor-cli checksum"), 2},
      {"a sum before a failure",
       onDevFull,
       {"checksum", "a", "gone"},
       "partitor-cli checksum: gone: No such file or directory\n" + full("partitor-cli checksum"),
       2},
      {"compare of equal files", onDevFull, {"compare", "a", "a"}, full("partitor-cli compare"), 2},
      {"split that went through", onDevFull, {"split", "a"}, full("partitor-cli split"), 2},
      {"help", closed, {"--help"}, bad("partitor-cli"), 2},
      {"version", onDevFull, {"--version"}, full("partitor-cli"), 2},
      {"nothing written, output closed",
       closed,
       {"checksum", "gone"},
       "partitor-cli checksum: gone: No such file or directory\n",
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

// With SIGPIPE ignored, a reader that went away is a failed write that a
// message tells: of "standard output", never of a file named "-".
TEST(CommandLine, AReaderThatWentAwayIsToldAsStandardOutput) {
  const TempDir dir;
  WriteFileBytes(dir / "data.001", PatternBytes(3 * 1024 * 1024));
  const auto readerGone = [] {
    int ends[2];
    if (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0) {
      ::_exit(126);
    }
    ::close(ends[0]);
    ::close(ends[1]);
    std::signal(SIGPIPE, SIG_IGN);
  };
  const Ran run = RunCli(dir.Path(), {"join", "-o", "-", "data.001"}, readerGone);
  EXPECT_EQ(run.err, "partitor-cli join: standard output: Broken pipe\n");
  EXPECT_EQ(run.status, 2);
}

// "f.001" and so on, as both splits name the pieces.
std::string PieceName(std::size_t number) {
  const std::string digits = std::to_string(number);
  return "f." + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// A directory as a tar stream onto pieces elsewhere, and back through a
// join to standard output into tar: no whole copy on any disk between.
TEST(CommandLine, ATarStreamGoesThroughPiecesAndBackUnchanged) {
  const TempDir dir;
  std::filesystem::create_directories(dir / "photos/2026");
  WriteFileBytes(dir / "photos/2026/a.jpg", PatternBytes(300 * 1024, 1));
  WriteFileBytes(dir / "photos/b.txt", "notes");
  std::filesystem::create_directories(dir / "media");
  std::filesystem::create_directories(dir / "back");
  const std::string program = PARTITOR_CLI;
  const Ran split =
      RunIn(dir.Path(), "/bin/sh",
            {"-c", "tar c photos | " + program + " split -q -s 64K -o media/photos -"});
  EXPECT_EQ(split.status, 0) << split.err;
  EXPECT_TRUE(PathExists(dir / "media/photos.002"));
  const Ran join =
      RunIn(dir.Path(), "/bin/sh", {"-c", program + " join -o - media/photos.001 | tar x -C back"});
  EXPECT_EQ(join.status, 0) << join.err;
  EXPECT_EQ(ReadFileBytes(dir / "back/photos/2026/a.jpg"), PatternBytes(300 * 1024, 1));
  EXPECT_EQ(ReadFileBytes(dir / "back/photos/b.txt"), "notes");

  // Its digests come from the source where its bytes lie, which a pipe
  // cannot give again: refused before any piece.
  const Ran manifest = RunIn(dir.Path(), "/bin/sh",
                             {"-c", "tar c photos | " + program + " split --manifest -o m -"});
  EXPECT_EQ(manifest.status, 2);
  EXPECT_EQ(manifest.err,
            "partitor-cli split: a manifest is made from a file, not from a stream (-)\n");
  EXPECT_FALSE(PathExists(dir / "m.001"));
}

// Standard input has no name a manifest could list: the pieces alone are,
// and sha256sum, verify and a join take them all.
TEST(CommandLine, AManifestOfStandardInputChecksAndJoins) {
  const TempDir dir;
  const std::string bytes = PatternBytes(3000);
  WriteFileBytes(dir / "data.bin", bytes);
  const std::string program = PARTITOR_CLI;
  const Ran split = RunIn(dir.Path(), "/bin/sh",
                          {"-c", program + " split -q --manifest -s 1 -o st - < data.bin"});
  ASSERT_EQ(split.status, 0) << split.err;
  const Sha256sumRun checked = RunSha256sum(dir.Path(), {"-c", "st.sha256"});
  EXPECT_EQ(checked.Status, 0);
  EXPECT_EQ(RunCli(dir.Path(), {"verify", "st.001"}).out, "3 pieces match st.sha256\n");
  const Ran joined = RunCli(dir.Path(), {"join", "-q", "st.001"});
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(ReadFileBytes(dir / "st.xxx"), bytes);
}

// A pipe's own bits (0600) say nothing of its bytes: its pieces are new
// files, 0666 less the umask, as GNU split writes them.
TEST(CommandLine, PiecesOfAPipeTakeTheBitsOfANewFile) {
  const struct {
    const char* umask;
    unsigned expected;
  } rows[] = {{"022", 0644}, {"077", 0600}, {"0", 0666}, {"027", 0640}};
  const std::string program = PARTITOR_CLI;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.umask);
    const TempDir dir;
    const Ran split = RunIn(dir.Path(), "/bin/sh",
                            {"-c", std::string("umask ") + row.umask + "; printf abc | " + program +
                                       " split -q -o p -"});
    ASSERT_EQ(split.status, 0) << split.err;
    struct stat info {};
    ASSERT_EQ(::stat((dir / "p.001").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, row.expected);
    EXPECT_EQ(info.st_gid, ::getegid());
  }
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
    // On one processor the file is read in one stream, whose every step
    // tells the line; read in ranges at once, it may end before a line is due.
    KeepToOneProcessor();
    ExecIn(dir.Path(), PARTITOR_CLI, {"checksum", "large"});
  }
  const std::string seen = ReadToEnd(terminal);
  ::close(terminal);
  EXPECT_EQ(ExitStatusOf(child), 0);
  const std::size_t line = seen.find(" MiB of 40.0 MiB");
  ASSERT_NE(line, std::string::npos) << seen;
  const std::size_t erased = seen.rfind("\r\033[K");
  ASSERT_NE(erased, std::string::npos);
  EXPECT_LT(line, erased);
  EXPECT_EQ(seen.substr(erased + 4), "766183  large\r\n");
}

// Asked to be quiet, a run on a terminal shows no progress either.
TEST(CommandLine, AQuietRunShowsNoProgressLine) {
  const TempDir dir;
  WriteFileBytes(dir / "large", std::string(40 * 1024 * 1024, '\1'));
  const std::vector<std::string> runs[] = {
      {"split", "-q", "-s", "30M", "--manifest", "large"},
      {"verify", "-q", "large.001"},
      {"join", "--quiet", "large.001"},
      {"compare", "-s", "large", "large.xxx"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args.front());
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      ExecIn(dir.Path(), PARTITOR_CLI, args);
    }
    const std::string seen = ReadToEnd(terminal);
    ::close(terminal);
    EXPECT_EQ(ExitStatusOf(child), 0);
    EXPECT_EQ(seen, "");
  }
}

// How a program that its terminal stopped ended after a signal.
struct SignalledRun {
  int stopSignal = 0;  // the signal that stopped it, 0 when none did
  int waitStatus = -1;
  std::string terminal, out;
};

// Runs the program in dir as the background job of a terminal of its own
// that stops a background job at its first write (TOSTOP): its standard
// error, where the progress line or a message comes first. Stopped there,
// it gets signalNumber; then the terminal lets it write and it goes on. The
// child starts with the stop signals as a shell leaves them, or with ignored
// ignored.
SignalledRun SignalAtFirstWrite(const std::string& dir, const std::vector<std::string>& args,
                                int signalNumber, int ignored = 0) {
  const TempDir caught;
  const std::string outPath = caught / "out";
  int terminal = -1, child = -1, report[2];
  if (::openpty(&terminal, &child, nullptr, nullptr, nullptr) != 0 || ::pipe(report) != 0) {
    ADD_FAILURE() << "no terminal: " << std::strerror(errno);
    return {};
  }
  termios modes{};
  ::tcgetattr(child, &modes);
  modes.c_lflag |= TOSTOP;
  ::tcsetattr(child, TCSANOW, &modes);
  // The shell: it leads the terminal's session, holds the foreground, and
  // hands back how its job ended. A job whose parent is of its session is
  // stopped at a write; an orphaned one would get an error instead.
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::close(terminal);
    ::close(report[0]);
    if (::setsid() < 0 || ::ioctl(child, TIOCSCTTY, 0) != 0) {
      ::_exit(127);
    }
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(child, 2) < 0) {
        ::_exit(127);
      }
      for (const int each : {SIGINT, SIGTERM, SIGHUP, SIGTTOU}) {
        std::signal(each, each == ignored ? SIG_IGN : SIG_DFL);
      }
      ExecIn(dir, PARTITOR_CLI, args);
    }
    ::setpgid(job, job);
    int ended[2] = {0, 0};
    ::waitpid(job, &ended[1], WUNTRACED);
    if (WIFSTOPPED(ended[1])) {
      ended[0] = WSTOPSIG(ended[1]);
      ::kill(job, signalNumber);
      modes.c_lflag &= ~TOSTOP;
      ::tcsetattr(child, TCSANOW, &modes);
      ::kill(job, SIGCONT);
      ::waitpid(job, &ended[1], 0);
    }
    ::close(child);
    ::_exit(::write(report[1], ended, sizeof ended) == sizeof ended ? 0 : 127);
  }
  ::close(child);
  ::close(report[1]);
  SignalledRun run;
  run.terminal = ReadToEnd(terminal);
  int ended[2] = {0, -1};
  EXPECT_EQ(::read(report[0], ended, sizeof ended), static_cast<ssize_t>(sizeof ended));
  EXPECT_EQ(ExitStatusOf(shell), 0);
  ::close(terminal);
  ::close(report[0]);
  run.stopSignal = ended[0];
  run.waitStatus = ended[1];
  run.out = ReadFileBytes(outPath);
  return run;
}

// A stop signal ends the program as it would a program that does not watch
// for it, once the run has stopped at its next step: killed by it (status
// 128 + the signal in a shell), nothing printed but the cleared progress
// line. One that the program was started with ignored stays ignored.
TEST(CommandLine, AStopSignalEndsTheProgramByItsDefaultAction) {
  const TempDir dir;
  const std::string bytes = PatternBytes(12 * 1024 * 1024);
  WriteFileBytes(dir / "large", bytes);
  WriteFileBytes(dir / "copy", bytes);
  WriteFileBytes(dir / "series.001", bytes.substr(0, 6 * 1024 * 1024));
  WriteFileBytes(dir / "series.002", bytes.substr(6 * 1024 * 1024));
  const struct {
    const char* name;
    std::vector<std::string> args;
    int signalNumber;
  } rows[] = {
      {"split", {"split", "large"}, SIGINT},
      {"join", {"join", "series.001"}, SIGTERM},
      {"compare", {"compare", "large", "copy"}, SIGHUP},
      {"checksum of the first of two files", {"checksum", "large", "copy"}, SIGINT},
      // No run goes on: the usage message is the first write.
      {"an unknown command", {"frob"}, SIGTERM},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const SignalledRun run = SignalAtFirstWrite(dir.Path(), row.args, row.signalNumber);
    ASSERT_EQ(run.stopSignal, SIGTTOU) << "not stopped at a write";
    ASSERT_TRUE(WIFSIGNALED(run.waitStatus)) << "status " << run.waitStatus << run.terminal;
    EXPECT_EQ(WTERMSIG(run.waitStatus), row.signalNumber);
    EXPECT_EQ(run.out, "");
    if (row.args.size() > 1) {
      EXPECT_EQ(run.terminal.find("partitor-cli"), std::string::npos) << run.terminal;
      EXPECT_TRUE(run.terminal.ends_with("\r\033[K")) << "the line is cleared: " << run.terminal;
    }
  }
  EXPECT_EQ(ReadFileBytes(dir / "large"), bytes);

  const SignalledRun ignored =
      SignalAtFirstWrite(dir.Path(), {"checksum", "large"}, SIGHUP, SIGHUP);
  ASSERT_EQ(ignored.stopSignal, SIGTTOU) << "not stopped at a write";
  ASSERT_TRUE(WIFEXITED(ignored.waitStatus)) << "status " << ignored.waitStatus;
  EXPECT_EQ(WEXITSTATUS(ignored.waitStatus), 0);
  EXPECT_EQ(ignored.out, RunCli(dir.Path(), {"checksum", "large"}).out);
}

TEST(PieceSize, ReadsSizesAsCoreutilsDoAndAWholeNumberOfKiB) {
  const struct {
    const char* text;
    std::uint32_t kiB;
  } accepted[] = {
      {"1", 1},
      {"1400", 1400},
      {"007", 7},
      {"1K", 1},
      {"1k", 1},
      {"1KiB", 1},
      {"1.0K", 1},
      {"1024KB", 1000},
      {"64MB", 62500},
      {"0.5M", 512},
      {"1.5MiB", 1536},
      {"4095M", 4193280},
      {"1G", 1048576},
      {"1GiB", 1048576},
      {"4194303", LargestPieceKiB},
      {"4194303K", LargestPieceKiB},
      {"0.00000095367431640625G", 1},
      // The cases GNU split takes: the letter in either case, B for 1000.
      {"1m", 1024},
      {"2g", 2097152},
      {"1miB", 1024},
      {"1kiB", 1},
      {"1024kB", 1000},
      {"64mB", 62500},
      {"1.024gB", 1000000},
  };
  for (const auto& row : accepted) {
    SCOPED_TRACE(row.text);
    const PieceSize size = ReadPieceSize(row.text);
    EXPECT_EQ(size.KiB, row.kiB);
    EXPECT_EQ(size.Refusal, "");
  }
  const struct {
    const char* text;
    const char* refusal;
  } refused[] = {
      {"1.5KB",
       "invalid piece size '1.5KB': 1500 bytes is no whole number of KiB; the nearest "
       "sizes are 1K and 2K"},
      {"1GB",
       "invalid piece size '1GB': 1000000000 bytes is no whole number of KiB; the nearest "
       "sizes are 976562K and 976563K"},
      {"0.3K", "invalid piece size '0.3K': the smallest piece is 1K"},
      {"0", "invalid piece size '0': the smallest piece is 1K"},
      {"4G", "invalid piece size '4G': the largest piece is 4194303K (4 GiB less 1 KiB)"},
      {"3.9999999G",
       "invalid piece size '3.9999999G': the largest piece is 4194303K (4 GiB less "
       "1 KiB)"},
      {"3kB",
       "invalid piece size '3kB': 3000 bytes is no whole number of KiB; the nearest sizes "
       "are 2K and 3K"},
      {"12X",
       "invalid piece size '12X': give a number of KiB, or a number with K, KB, KiB, M, "
       "MB, MiB, G, GB or GiB (k, m, g and kB, mB, gB too), such as 1400, 700K, 64MB or "
       "1.5GiB"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.text);
    const PieceSize size = ReadPieceSize(row.text);
    EXPECT_EQ(size.KiB, std::nullopt);
    EXPECT_EQ(size.Refusal, row.refusal);
  }
}

TEST(CommandLine, RepairRebuildsPiecesThatVerifyFindsLost) {
  const TempDir dir;
  WriteFileBytes(dir / "data.bin", PatternBytes(30 * 1024 + 100, 5));
  ASSERT_EQ(RunCli(dir.Path(), {"split", "-q", "-s", "1", "--recovery", "10%", "data.bin"}).status,
            0);
  const std::string second = ReadFileBytes(dir / "data.002");
  ::unlink((dir / "data.002").c_str());
  const Ran verified = RunCli(dir.Path(), {"verify", "data.001"});
  EXPECT_EQ(verified.status, 1);
  EXPECT_EQ(verified.out,
            "data.002 is missing\n1 of 31 pieces does not match data.par2; 32 slices are lost and "
            "97 recovery slices at hand, enough to repair them\n");
  const Ran repaired = RunCli(dir.Path(), {"repair", "data.par2"});
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(repaired.out, "data.002 is missing\ndata.002 repaired from data.par2\n");
  EXPECT_EQ(ReadFileBytes(dir / "data.002"), second);
  EXPECT_EQ(RunCli(dir.Path(), {"verify", "-q", "data.001"}).status, 0);
  for (const char* lost : {"data.003", "data.004", "data.005", "data.006"}) {
    ::unlink((dir / lost).c_str());
  }
  const Ran short_of = RunCli(dir.Path(), {"repair", "data.001"});
  EXPECT_EQ(short_of.status, 1);
  EXPECT_TRUE(short_of.out.ends_with("\n31 recovery slices too few to repair 4 pieces\n"))
      << short_of.out;
  EXPECT_FALSE(PathExists(dir / "data.003"));
}

// The data alone go to standard output; what was repaired, to standard
// error, unless the run is to be quiet.
TEST(CommandLine, AJoinToStandardOutputTellsTheRepairOnStandardError) {
  const TempDir dir;
  const std::string bytes = PatternBytes(30 * 1024 + 100, 6);
  WriteFileBytes(dir / "data.bin", bytes);
  ASSERT_EQ(RunCli(dir.Path(), {"split", "-q", "-s", "1", "--recovery", "10%", "data.bin"}).status,
            0);
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    ::unlink((dir / "data.002").c_str());
    std::vector<std::string> args{"join", "-o", "-", "data.001"};
    if (quiet) {
      args.insert(args.begin() + 1, "-q");
    }
    const Ran joined = RunCli(dir.Path(), args);
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.out, bytes);
    EXPECT_EQ(joined.err, quiet ? "" : "partitor-cli join: data.002 repaired from data.par2\n");
  }
}

TEST(QuotedName, QuotesWhatAShellWouldNotTakeAsOneWord) {
  const struct {
    const char* name;
    const char* shown;
  } rows[] = {
      {"data.001", "data.001"},
      {"out/p.001", "out/p.001"},
      {"/dev/null", "/dev/null"},
      {"été.bin", "été.bin"},
      {"my file", "'my file'"},
      {"it's", "'it'\\''s'"},
      {"a*b", "'a*b'"},
      {"bad\xff.bin", "'bad'$'\\377''.bin'"},
      {"\xff", "''$'\\377'"},
      {"line\nbreak", "'line'$'\\012''break'"},
      {"cut\xc3", "'cut'$'\\303'"},
      {"", "''"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(QuotedName(row.name), row.shown);
  }
  EXPECT_EQ(NameInMessages("-", "standard input"), "standard input");
  EXPECT_EQ(NameInMessages("./-", "standard input"), "./-");
}

TEST(OptionWords, ReadsArgumentsAsGetoptLongDoes) {
  CLI::App app("", "p");
  std::string size, output;
  bool quiet = false, silent = false;
  CLI::App* command = app.add_subcommand("cut", "");
  command->add_option("-s,--size", size);
  command->add_option("-o,--output", output);
  command->add_flag("-q,--quiet", quiet);
  command->add_flag("--silent", silent);
  command->add_option("FILE", output);
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> read;
    std::string problem;
  } rows[] = {
      {{"cut", "--siz=1", "f"}, {"cut", "--size=1", "f"}, ""},
      {{"cut", "--si=1", "f"},
       {},
       "option '--si' is ambiguous; possibilities: '--size' '--silent'"},
      {{"cut", "--size", "-1", "f"}, {"cut", "--size=-1", "f"}, ""},
      {{"cut", "-qs1", "f"}, {"cut", "--quiet", "--size=1", "f"}, ""},
      {{"cut", "-qo", "-", "f"}, {"cut", "--quiet", "--output=-", "f"}, ""},
      {{"cut", "--size=", "f"}, {"cut", "--size", "", "f"}, ""},
      {{"cut", "--sil", "f"}, {"cut", "--silent", "f"}, ""},
      {{"cut", "--", "-q", "--size"}, {"cut", "--", "-q", "--size"}, ""},
      {{"cut", "-", "-q"}, {"cut", "-", "--quiet"}, ""},
      {{"cut", "--s", "f"}, {}, "option '--s' is ambiguous; possibilities: '--size' '--silent'"},
      {{"cut", "--frob=1"}, {}, "unrecognized option '--frob'"},
      {{"cut", "-qx"}, {}, "invalid option -- 'x'"},
      {{"cut", "--quiet=1"}, {}, "option '--quiet' doesn't allow an argument"},
      {{"cut", "f", "-s"}, {}, "option requires an argument -- 's'"},
      {{"cut", "f", "--out"}, {}, "option '--output' requires an argument"},
      // What comes after a word that is no command is the parser's to tell.
      {{"frob", "--frob"}, {"frob", "--frob"}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.back());
    const OptionWords words = ReadOptionWords(app, row.arguments);
    EXPECT_EQ(words.Problem.value_or(""), row.problem);
    if (!words.Problem) {
      EXPECT_EQ(words.Arguments, row.read);
    }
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
