#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// What a program printed, and how it exited (127: it could not be run).
struct ProgramRun {
  std::string Out;
  int Status = -1;
};
using Sha256sumRun = ProgramRun;

// Runs the program, found on the path, with the arguments in dir, standard
// error discarded.
ProgramRun RunProgram(const std::string& program, const std::string& dir,
                      const std::vector<std::string>& args);

// True when Debian's par2, the peer of the recovery files, can be run.
bool Par2Installed();
// Skips the test that needs par2 where it is missing.
#define SKIP_WITHOUT_PAR2()                                            \
  if (!Par2Installed()) {                                              \
    GTEST_SKIP() << "par2 is not installed (tools/setup installs it)"; \
  }

// Runs sha256sum with the arguments in dir, standard error discarded.
Sha256sumRun RunSha256sum(const std::string& dir, const std::vector<std::string>& args);

// The bytes of data.bin, the source of the checked series.
std::string CheckedSeriesSource();

// The pieces of data.bin in dir, data.001 to data.004 (2048 bytes each, the
// last 1000), and beside them data.sha256 as sha256sum writes it for the
// pieces and the source, which is not left there: a series as it arrives.
void WriteCheckedSeries(const std::string& dir);

// What can happen to a checked series on its way, and what a check of it
// tells, piece by piece in the order of their numbers.
struct SeriesDamage {
  const char* Name;
  std::function<void(const std::string& dir)> Apply;
  std::vector<std::string> Faults;
  int PiecesLooked = 4;  // the four listed, and any found beyond them
};
const std::vector<SeriesDamage>& SeriesDamages();

// The faults as one text, "; " between them, as a join's notice has them.
std::string JoinedFaults(const std::vector<std::string>& faults);
