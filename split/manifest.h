#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/sha256.h"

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
// each piece, from 1 on, then one for the source under its own file name.
std::string ManifestText(std::string_view basePath, const std::vector<Sha256Digest>& pieces,
                         std::string_view sourceName, const Sha256Digest& source);

// One line of a manifest as sha256sum reads it back.
struct ManifestEntry {
  std::string Name;
  Sha256Digest Digest;
};

// The lines of text in sha256sum's form ("*" for binary mode taken too),
// their names unescaped; lines in no such form are passed over, as
// sha256sum -c passes over lines it cannot read.
std::vector<ManifestEntry> ManifestEntries(std::string_view text);

// What a manifest lists for the pieces of one series: the digests given for
// each piece number (more than one when a name is listed twice).
struct Manifest {
  std::map<int, std::vector<Sha256Digest>> Pieces;

  // True when the piece of that number is listed and every digest given
  // for it is this one.
  bool Matches(int number, const Sha256Digest& digest) const;
};

// The entries that name pieces of the series at basePath, by file name
// alone; the source's line and any others are left out.
Manifest PiecesListed(const std::vector<ManifestEntry>& entries, std::string_view basePath);

// The manifest of the series at basePath, read from ManifestPathOf(basePath)
// (OpenMode is left ReadOnly). Throws IoFailure when the file cannot be
// read, a missing one included; a file larger than any manifest lists no
// pieces.
Manifest ReadManifest(const std::string& basePath);

// The manifest of the series at basePath when a regular file lies at its
// name and lists a piece of the series; nothing otherwise. Throws IoFailure
// when it cannot be read.
std::optional<Manifest> ManifestOfSeries(const std::string& basePath);
