#pragma once

#include <cstdint>
#include <string>

// Exit statuses, as cmp has them: the run completed (the files are equal);
// the files differ; anything that kept the run from completing, a full disk,
// a failure or bad usage included.
inline constexpr int ExitSuccess = 0, ExitDifferent = 1, ExitTrouble = 2;

struct SplitRequest {
  std::string File;  // "-" for standard input
  std::string Base;  // where the pieces go; empty for beside FILE
  std::uint32_t PieceKiB = 1400;
  bool WriteManifest = false;
  unsigned RecoveryPercent = 0;  // 0: no recovery set
  bool Quiet = false;
};

struct JoinRequest {
  std::string FirstPiece;
  std::string Target;  // empty for the next free of .xxx, .YYY, .ZZZ; "-" for standard output
  bool Quiet = false;
};

// Each runs one operation on its engine, prints its outcome on standard
// output (nothing when quiet) and the engine's notices on standard error,
// and returns the exit status. Failures are not caught here.
int SplitCommand(const SplitRequest& request);
int JoinCommand(const JoinRequest& request);
// Checks the pieces of the series of file (its first piece or its manifest)
// against the manifest: a line for each piece that does not match, then a
// summary, unless quiet. 0 when all match, 1 when some do not, 2 when the
// pieces cannot be checked against it (Manifest::Unusable, told).
int VerifyCommand(const std::string& file, bool quiet);
// Repairs the pieces of the series of file (its first piece or a recovery
// file) from its recovery files: a line for each piece that was not whole,
// then what became of them, unless quiet. 0 when the series is whole, 1
// when the recovery data is too little, 2 for trouble.
int RepairCommand(const std::string& file, bool quiet);
int CompareCommand(const std::string& file1, const std::string& file2, bool silent);
// One file's line: the checksum, two blanks and the path as given.
int ChecksumCommand(const std::string& file);
