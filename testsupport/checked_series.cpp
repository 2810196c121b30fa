#include "testsupport/checked_series.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "testsupport/temp_dir.h"

namespace {

constexpr std::size_t PieceLength = 2048, LastLength = 1000;

std::string PieceName(int number) {
  return "data.00" + std::to_string(number);
}

std::string PieceOf(int number) {
  return CheckedSeriesSource().substr((number - 1) * PieceLength, PieceLength);
}

std::string Damaged(const std::string& piece) {
  return piece + " is damaged: it does not match data.sha256";
}

// The pieces' lines in another form that sha256sum reads, in place of the
// manifest, and one bit of data.003 flipped.
std::function<void(const std::string&)> InAnotherForm(
    const std::vector<std::string>& sha256sumArgs,
    const std::function<std::string(std::string)>& rewritten) {
  return [=](const std::string& dir) {
    std::vector<std::string> args = sha256sumArgs;
    for (int number = 1; number <= 4; ++number) {
      args.push_back(PieceName(number));
    }
    const Sha256sumRun listed = RunSha256sum(dir, args);
    ASSERT_EQ(listed.Status, 0);
    WriteFileBytes(dir + "/data.sha256", rewritten(listed.Out));
    std::string piece = PieceOf(3);
    piece[7] = static_cast<char>(piece[7] ^ 0x01);
    WriteFileBytes(dir + "/data.003", piece);
  };
}

std::string WithCrLf(std::string text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
    text.insert(at, 1, '\r');
  }
  return text;
}

std::string AsItIs(std::string text) {
  return text;
}

}  // namespace

Sha256sumRun RunSha256sum(const std::string& dir, const std::vector<std::string>& args) {
  return RunProgram("sha256sum", dir, args);
}

ProgramRun RunProgram(const std::string& program, const std::string& dir,
                      const std::vector<std::string>& args) {
  const TempDir caught;
  const std::string outPath = caught / "out";
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int none = ::open("/dev/null", O_RDWR);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // par2's OpenMP threads spin while they wait; beside the rest of the
    // suite on every processor, that spin made a run of a second take
    // minutes.
    ::setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
    if (out >= 0 && none >= 0 && ::dup2(none, 0) >= 0 && ::dup2(out, 1) >= 0 &&
        ::dup2(none, 2) >= 0 && ::chdir(dir.c_str()) == 0) {
      ::execvp(program.c_str(), argv.data());
    }
    ::_exit(127);
  }
  int status = 0;
  Sha256sumRun run;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.Status = WEXITSTATUS(status);
  }
  run.Out = ReadFileBytes(outPath);
  return run;
}

bool Par2Installed() {
  return RunProgram("par2", "/", {"-V"}).Status == 0;
}

std::string CheckedSeriesSource() {
  return PatternBytes(3 * PieceLength + LastLength, 19);
}

void WriteCheckedSeries(const std::string& dir) {
  for (int number = 1; number <= 4; ++number) {
    WriteFileBytes(dir + "/" + PieceName(number), PieceOf(number));
  }
  WriteFileBytes(dir + "/data.bin", CheckedSeriesSource());
  const Sha256sumRun listed =
      RunSha256sum(dir, {PieceName(1), PieceName(2), PieceName(3), PieceName(4), "data.bin"});
  ASSERT_EQ(listed.Status, 0);
  WriteFileBytes(dir + "/data.sha256", listed.Out);
  std::filesystem::remove(dir + "/data.bin");
}

const std::vector<SeriesDamage>& SeriesDamages() {
  static const std::vector<SeriesDamage> damages = {
      {"one bit flipped in a middle piece",
       [](const std::string& dir) {
         std::string piece = PieceOf(2);
         piece[100] = static_cast<char>(piece[100] ^ 0x08);
         WriteFileBytes(dir + "/data.002", piece);
       },
       {Damaged("data.002")}},
      {"a piece swapped with another",
       [](const std::string& dir) {
         WriteFileBytes(dir + "/data.002", PieceOf(3));
         WriteFileBytes(dir + "/data.003", PieceOf(2));
       },
       {Damaged("data.002"), Damaged("data.003")}},
      {"a piece cut short",
       [](const std::string& dir) { std::filesystem::resize_file(dir + "/data.003", 2047); },
       {Damaged("data.003")}},
      {"a middle piece missing",
       [](const std::string& dir) { std::filesystem::remove(dir + "/data.002"); },
       {"data.002 is missing"}},
      {"the last piece missing",
       [](const std::string& dir) { std::filesystem::remove(dir + "/data.004"); },
       {"data.004 is missing"}},
      {"one extra at the end",
       [](const std::string& dir) { WriteFileBytes(dir + "/data.005", "one more"); },
       {"data.005 is not listed in data.sha256"},
       5},
      {"a manifest line edited",
       [](const std::string& dir) {
         std::string manifest = ReadFileBytes(dir + "/data.sha256");
         const std::size_t line = manifest.find('\n', manifest.find('\n') + 1) + 1;
         manifest[line] = manifest[line] == '0' ? '1' : '0';  // data.003's first digit
         WriteFileBytes(dir + "/data.sha256", manifest);
       },
       {Damaged("data.003")}},
      {"a piece damaged, the manifest's lines ending in CR LF",
       InAnotherForm({}, WithCrLf),
       {Damaged("data.003")}},
      {"a piece damaged, the manifest in the tagged form",
       InAnotherForm({"--tag"}, AsItIs),
       {Damaged("data.003")}},
      {"a piece damaged, the manifest tagged with CR LF",
       InAnotherForm({"--tag"}, WithCrLf),
       {Damaged("data.003")}},
      {"a piece damaged, the manifest in binary mode with a comment and blank lines",
       InAnotherForm({"--binary"},
                     [](std::string text) { return "# the pieces\n\n" + text + "\r\n"; }),
       {Damaged("data.003")}},
      {"a piece damaged, the manifest in BSD's reversed form, one blank",
       InAnotherForm({},
                     [](std::string text) {
                       for (std::size_t at = text.find("  "); at != std::string::npos;
                            at = text.find("  ", at)) {
                         text.erase(at, 1);
                       }
                       return text;
                     }),
       {Damaged("data.003")}},
  };
  return damages;
}

std::string JoinedFaults(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& fault : faults) {
    text += (text.empty() ? "" : "; ") + fault;
  }
  return text;
}
