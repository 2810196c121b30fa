/*
 * Turns digests into the text of a checksum list and such text back into digests by piece number.
 * On the way out, ManifestText strings together one ManifestLine per piece and one for the source.
 * On the way in, ReadManifest loads the text, ManifestEntries cuts it into lines for EntryOf to
 * parse, and PiecesListed keeps the entries whose names belong to the series. A line that cannot
 * be parsed raises no error, so a caller notices it only as a piece that is not listed.
 */
#include "split/manifest.h"

#include <algorithm>

#include "fileio/closed_on_exit.h"
#include "fileio/file_record.h"
#include "fileio/path_names.h"
#include "split/piece_naming.h"

namespace {

// 999 lines of names of 255 bytes, every byte escaped, fit many times over.
constexpr std::size_t LargestManifest = 4 * 1024 * 1024;

bool NeedsEscape(char c) {
  return c == '\\' || c == '\n' || c == '\r';
}

// The name as sha256sum reads an escaped one back; nothing for a backslash
// before anything but "\", "n" or "r".
std::optional<std::string> Unescaped(std::string_view name) {
  std::string plain;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      plain += name[i];
      continue;
    }
    // Moves on to the character after the backslash; a name that ends in a single backslash has
    // none and is refused.
    if (++i == name.size()) {
      return std::nullopt;
    }
    switch (name[i]) {
      case '\\':
        plain += '\\';
        break;
      case 'n':
        plain += '\n';
        break;
      case 'r':
        plain += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return plain;
}

// One line without its newline, read as sha256sum -c reads it.
std::optional<ManifestEntry> EntryOf(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    return std::nullopt;
  }
  line.remove_prefix(start);
  const bool escaped = line.starts_with('\\');
  line.remove_prefix(escaped ? 1 : 0);
  constexpr std::size_t Digits = 2 * Sha256Digest().size();
  // At least 66 characters are needed: 64 digits, a blank and one character of name. The check
  // also keeps line[Digits] below within the line.
  if (line.size() < Digits + 2) {
    return std::nullopt;
  }
  const auto digest = DigestOfHex(line.substr(0, Digits));
  const char blank = line[Digits];
  if (!digest || (blank != ' ' && blank != '\t')) {
    return std::nullopt;
  }
  // A blank and the mode (" " text, "*" binary), or, as BSD writes it, the
  // name at once.
  std::string_view name = line.substr(Digits + 1);
  // After "<digest>  data.001" name is " data.001" here and loses its first blank. A single blank
  // or star stays, as it is then the whole name.
  if (name.size() >= 2 && (name[0] == ' ' || name[0] == '*')) {
    name.remove_prefix(1);
  }
  // Backslashes are decoded only if the line began with one; otherwise they are ordinary
  // characters of the name.
  std::optional<std::string> plain = escaped ? Unescaped(name) : std::string(name);
  if (!plain) {
    return std::nullopt;
  }
  return ManifestEntry{std::move(*plain), *digest};
}

// The piece number that name has in the series of the file name baseName,
// or 0.
int PieceNumberOf(std::string_view name, std::string_view baseName) {
  // The ending must be a dot and exactly three characters: with the base "data", "data.012" goes
  // on to give 12, while "data.12" and "data.1000" fail on their length.
  if (name.size() != baseName.size() + 4 || !name.starts_with(baseName) ||
      name[baseName.size()] != '.') {
    return 0;
  }
  const std::string_view digits = name.substr(baseName.size() + 1);
  int number = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') {
      return 0;
    }
    number = number * 10 + (digit - '0');
  }
  return number >= 1 ? number : 0;
}

}  // namespace

std::string ManifestPathOf(std::string_view basePath) {
  return std::string(basePath) + std::string(ManifestEnding);
}

// Whether the line needs its leading backslash is known only once the whole name has been copied,
// so the parts are joined at the end. A newline written as it is would end the line early for
// ManifestEntries.
std::string ManifestLine(const Sha256Digest& digest, std::string_view name) {
  std::string written;
  bool escaped = false;
  for (const char c : name) {
    if (NeedsEscape(c)) {
      escaped = true;
      written += '\\';
      written += c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
    } else {
      written += c;
    }
  }
  return (escaped ? "\\" : "") + HexText(digest) + "  " + written + "\n";
}

std::string ManifestText(std::string_view basePath, const std::vector<Sha256Digest>& pieces,
                         std::string_view sourceName, const Sha256Digest& source) {
  std::string text;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The digests' order gives the numbers: pieces[0] is listed as piece 1.
    text += ManifestLine(pieces[i], FileNameOf(BasedPiecePath(basePath, static_cast<int>(i) + 1)));
  }
  return text + ManifestLine(source, sourceName);
}

std::vector<ManifestEntry> ManifestEntries(std::string_view text) {
  std::vector<ManifestEntry> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (auto entry = EntryOf(text.substr(0, end))) {
      entries.push_back(std::move(*entry));
    }
    // The last line may lack its newline. Then end is npos, and end + 1 would wrap to 0, remove
    // nothing and keep the loop going for good.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return entries;
}

bool Manifest::Matches(int number, const Sha256Digest& digest) const {
  const auto listed = Pieces.find(number);
  // all_of is true for an empty list, but PiecesListed makes a number's list only together with
  // its first digest.
  return listed != Pieces.end() &&
         std::ranges::all_of(listed->second, [&](const Sha256Digest& d) { return d == digest; });
}

Manifest PiecesListed(const std::vector<ManifestEntry>& entries, std::string_view basePath) {
  const std::string baseName = FileNameOf(basePath);
  Manifest manifest;
  for (const ManifestEntry& entry : entries) {
    if (const int number = PieceNumberOf(entry.Name, baseName); number != 0) {
      manifest.Pieces[number].push_back(entry.Digest);
    }
  }
  return manifest;
}

Manifest ReadManifest(const std::string& basePath) {
  FileRecord file;
  const ClosedOnExit closed(file);
  OpenMode = AccessMode::ReadOnly;
  AssignPath(file, ManifestPathOf(basePath));
  OpenExisting(file);
  std::string text;
  for (;;) {
    const std::span<const std::byte> bytes = BytesAhead(file);
    if (bytes.empty()) {
      break;
    }
    // Checked before the append, so text stays within the limit. A line takes at most 1 + 64 + 2 +
    // 510 + 1 = 578 bytes for a 255-byte name, so 1000 lines come to 578000.
    if (text.size() + bytes.size() > LargestManifest) {
      return {};
    }
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    SkipAhead(file, bytes.size());
  }
  CloseFile(file);
  return PiecesListed(ManifestEntries(text), basePath);
}

std::optional<Manifest> ManifestOfSeries(const std::string& basePath) {
  if (!FileExists(ManifestPathOf(basePath))) {
    return std::nullopt;
  }
  Manifest manifest = ReadManifest(basePath);
  // A file over the size limit ends here too, since ReadManifest returns it with no pieces.
  if (manifest.Pieces.empty()) {
    return std::nullopt;
  }
  return manifest;
}
