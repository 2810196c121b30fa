#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "series/sha256.h"

// The manifest of a series: BASE.sha256 beside its pieces, in the form that
// GNU sha256sum prints, so that `sha256sum -c` checks the pieces on any
// machine.

// How a manifest's name ends.
inline constexpr std::string_view ManifestEnding = ".sha256";

// The manifest's path for the series at basePath: basePath + ManifestEnding.
std::string ManifestPathOf(std::string_view basePath);

// The line sha256sum prints for a file of that name (no directory): 64
// lowercase hex digits, two blanks, the name, a newline. A name holding a
// backslash, a newline or a carriage return is written with those as "\\",
// "\n" and "\r", and the line begins with a backslash.
std::string ManifestLine(const Sha256Digest& digest, std::string_view name);

// The manifest that a split of the series at basePath writes: a line for
// each piece, from 1 on, then one for the source under its own file name;
// a source without a name of its own (standard input) has no line.
std::string ManifestText(std::string_view basePath, const std::vector<Sha256Digest>& pieces,
                         std::string_view sourceName, const Sha256Digest& source);

// One line of a manifest as sha256sum reads it back.
struct ManifestEntry {
  std::string Name;
  Sha256Digest Digest;
};

// A line that sha256sum calls improperly formatted: its number, from 1, and
// its text without the line end.
struct UnreadLine {
  int Number = 0;
  std::string Text;
};

// A manifest's text as `sha256sum -c` (GNU coreutils 9.1) reads it: lines
// end in a newline, or a carriage return and a newline; blank lines and
// those beginning with "#" are passed over; each other line is "HEX  NAME"
// ("*" for binary mode, or one blank as BSD's reversed form has it; the
// first such line sets which of the two the rest must be) or the tagged
// "SHA256 (NAME) = HEX", either one led by a backslash when its name is
// escaped. Names are unescaped, and end at a NUL byte as sha256sum's do.
struct ManifestLines {
  std::vector<ManifestEntry> Entries;
  std::vector<UnreadLine> Unread;
};
ManifestLines ParseManifest(std::string_view text);

// True when a manifest's line for a file of that name (no directory) would
// be read as one of the series at basePath: a piece, 1 to 999, or the
// manifest itself.
bool IsNameOfSeries(std::string_view name, std::string_view basePath);

// What a manifest lists for the pieces of one series: the digests given for
// each piece number (more than one when a name is listed twice).
struct Manifest {
  std::map<int, std::vector<Sha256Digest>> Pieces;
  // Some line names a piece, read or not: the file speaks for the series.
  bool NamesSeries = false;
  // Why the pieces cannot be checked against it, if they cannot: a line
  // that names a piece in no form sha256sum reads ("data.sha256 is damaged:
  // line 3 lists data.003 in no form that sha256sum reads"), no line in any
  // form it reads ("data.sha256 has no line in a form that sha256sum
  // reads"), or no piece listed ("data.sha256 lists no piece of the series
  // data.001, data.002, ...").
  std::string Unusable;

  // True when the piece of that number is listed and every digest given
  // for it is this one.
  bool Matches(int number, const Sha256Digest& digest) const;
};

// The lines that name pieces of the series at basePath, by file name alone;
// the source's line and any others are left out. A line it cannot read
// names a piece when the piece's name stands in it as a name would, written
// as it is or escaped.
Manifest PiecesListed(const ManifestLines& lines, std::string_view basePath);

// The manifest of the series at basePath, read from ManifestPathOf(basePath)
// (OpenMode is left ReadOnly). Throws IoFailure when the file cannot be
// read, a missing one included; of a file larger than any manifest only the
// first 4 MiB are read.
Manifest ReadManifest(const std::string& basePath);

// The manifest of the series at basePath when a regular file lies at its
// name and NamesSeries; nothing otherwise. Throws IoFailure when it cannot
// be read.
std::optional<Manifest> ManifestOfSeries(const std::string& basePath);
