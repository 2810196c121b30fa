#pragma once

#include <algorithm>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>

// Distinct piece names exist for the numbers 1 to 999 only.
inline constexpr int MaxPieceNumber = 999;

// The three-character text of a piece number: "000" to "999"; "min" below 0,
// "max" above 999.
std::string PieceNumberText(int number);

// Piece k of a source: the source path with its extension replaced by
// "." + PieceNumberText(k).
std::string SourcePiecePath(std::string_view sourcePath, int number);

// The base of a series: the first piece's path less its last four characters.
std::string BasePathOf(std::string_view firstPiecePath);

// True when path can be the first piece of a series: it ends in ".001".
bool IsFirstPieceName(std::string_view path);

// Piece k of a series: base + "." + PieceNumberText(k).
std::string BasedPiecePath(std::string_view basePath, int number);

// The piece numbers that names in the directory of path end in ("." and
// three digits, which have no case): a piece name can be taken only where
// one of them is, so a directory listed once spares looking up each name
// on a file system where a lookup is a trip to its driver. The names are
// looked up still, which finds them the way the file system does (in other
// case on FAT). Nullopt for a directory that cannot be listed.
using PieceNumbers = std::bitset<MaxPieceNumber + 1>;
std::optional<PieceNumbers> PieceNumbersListedBeside(std::string_view path);

// True where the name of piece number may hold a file, as the listing
// shows (every name where the directory could not be listed).
bool MayHoldPiece(const std::optional<PieceNumbers>& listed, int number);
