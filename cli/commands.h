#pragma once

#include <cstdint>
#include <string>

// Exit statuses, as cmp has them: the operation went through (or the files
// are equal); the files differ, or a full disk cut the output short; a
// failure or bad usage.
inline constexpr int ExitSuccess = 0, ExitShortOrDifferent = 1, ExitTrouble = 2;

// Each runs one operation on its engine, prints its outcome on standard
// output and the engine's notices on standard error, and returns the exit
// status. Failures are not caught here.
int SplitCommand(const std::string& file, std::uint32_t pieceKiB, bool writeManifest);
int JoinCommand(const std::string& firstPiece);
// Checks the pieces of the series of file (its first piece or its manifest)
// against the manifest: a line for each piece that does not match, then a
// summary, unless quiet. 0 when all match, 1 when some do not, 2 when the
// manifest lists no piece of the series.
int VerifyCommand(const std::string& file, bool quiet);
int CompareCommand(const std::string& file1, const std::string& file2);
// One file's line: the checksum, two blanks and the path as given.
int ChecksumCommand(const std::string& file);
