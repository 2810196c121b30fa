#include "series/manifest.h"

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

// The name as sha256sum writes it in an escaped line.
std::string Escaped(std::string_view name) {
  std::string written;
  for (const char c : name) {
    if (NeedsEscape(c)) {
      written += '\\';
      written += c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
    } else {
      written += c;
    }
  }
  return written;
}

// The name as sha256sum reads an escaped one back; nothing for a backslash
// before anything but "\", "n" or "r", or for a NUL.
std::optional<std::string> Unescaped(std::string_view name) {
  std::string plain;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\0') {
      return std::nullopt;
    }
    if (name[i] != '\\') {
      plain += name[i];
      continue;
    }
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

constexpr std::size_t Digits = 2 * Sha256Digest().size();
constexpr std::string_view Tag = "SHA256";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view WithoutBlanksAhead(std::string_view text) {
  return text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
}

// sha256sum takes a name or a digest as a C string: it ends at a NUL.
std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

std::optional<std::string> NameOf(std::string_view written, bool escaped) {
  return escaped ? Unescaped(written) : std::string(UpToNul(written));
}

// The first untagged line sets the form of the rest: with a mode after the
// digest ("  " or " *"), or without, as BSD's reversed form has it. Then a
// line without one is unread, or a line with one keeps its blank or "*" as
// the name's, so that such a name is read one way only.
enum class Form { Unknown, WithMode, Reversed };

// The tagged form after "SHA256": " (NAME) = HEX", the name up to the last
// ")", the blanks optional.
std::optional<ManifestEntry> TaggedEntry(std::string_view rest, bool escaped) {
  if (rest.starts_with(' ')) {
    rest.remove_prefix(1);
  }
  const std::size_t close = rest.rfind(')');
  if (!rest.starts_with('(') || close == std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<std::string> name = NameOf(rest.substr(1, close - 1), escaped);
  std::string_view digest = WithoutBlanksAhead(UpToNul(rest.substr(close + 1)));
  if (!digest.starts_with('=')) {
    return std::nullopt;
  }
  const auto parsed = DigestOfHex(WithoutBlanksAhead(digest.substr(1)));
  if (!name || !parsed) {
    return std::nullopt;
  }
  return ManifestEntry{std::move(*name), *parsed};
}

// "HEX", a blank, and the mode and the name, or the name at once.
std::optional<ManifestEntry> UntaggedEntry(std::string_view line, bool escaped, Form& form) {
  if (line.size() < Digits + 2 || !IsBlank(line[Digits])) {
    return std::nullopt;
  }
  const auto digest = DigestOfHex(line.substr(0, Digits));
  if (!digest) {
    return std::nullopt;
  }
  std::string_view name = line.substr(Digits + 1);
  if (name.size() == 1 || (name[0] != ' ' && name[0] != '*')) {
    if (form == Form::WithMode) {
      return std::nullopt;
    }
    form = Form::Reversed;
  } else if (form != Form::Reversed) {
    form = Form::WithMode;
    name.remove_prefix(1);
  }
  std::optional<std::string> plain = NameOf(name, escaped);
  if (!plain) {
    return std::nullopt;
  }
  return ManifestEntry{std::move(*plain), *digest};
}

// One line without its line end, read as sha256sum -c reads it.
std::optional<ManifestEntry> EntryOf(std::string_view line, Form& form) {
  line = WithoutBlanksAhead(line);
  const bool escaped = line.starts_with('\\');
  line.remove_prefix(escaped ? 1 : 0);
  if (line.starts_with(Tag)) {
    return TaggedEntry(line.substr(Tag.size()), escaped);
  }
  return UntaggedEntry(line, escaped, form);
}

// The piece number that name has in the series of the file name baseName,
// or 0.
int PieceNumberOf(std::string_view name, std::string_view baseName) {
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

// The first piece of the series of baseName that an unread line names, or
// 0: its name, as it is or escaped, between what may stand before and after
// a name in either form.
int PieceNamedIn(std::string_view line, std::string_view baseName) {
  constexpr std::string_view Before = " \t(*", After = " \t)\r";
  for (const std::string& written : {std::string(baseName), Escaped(baseName)}) {
    const std::size_t length = written.size() + 4;
    for (std::size_t at = line.find(written); at != std::string_view::npos;
         at = line.find(written, at + 1)) {
      const std::size_t end = at + length;
      const bool starts = at == 0 || Before.find(line[at - 1]) != std::string_view::npos;
      const bool ends = end == line.size() ||
                        (end < line.size() && After.find(line[end]) != std::string_view::npos);
      if (const int number = PieceNumberOf(line.substr(at, length), written);
          starts && ends && number != 0) {
        return number;
      }
    }
  }
  return 0;
}

}  // namespace

std::string ManifestPathOf(std::string_view basePath) {
  return std::string(basePath) + std::string(ManifestEnding);
}

std::string ManifestLine(const Sha256Digest& digest, std::string_view name) {
  const bool escaped = std::ranges::any_of(name, NeedsEscape);
  return (escaped ? "\\" : "") + HexText(digest) + "  " + Escaped(name) + "\n";
}

std::string ManifestText(std::string_view basePath, const std::vector<Sha256Digest>& pieces,
                         std::string_view sourceName, const Sha256Digest& source) {
  std::string text;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    text += ManifestLine(pieces[i], FileNameOf(BasedPiecePath(basePath, static_cast<int>(i) + 1)));
  }
  return sourceName.empty() ? text : text + ManifestLine(source, sourceName);
}

ManifestLines ParseManifest(std::string_view text) {
  ManifestLines lines;
  Form form = Form::Unknown;
  for (int number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with('#')) {
      continue;
    }
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (line.empty()) {
      continue;
    }
    if (auto entry = EntryOf(line, form)) {
      lines.Entries.push_back(std::move(*entry));
    } else {
      lines.Unread.push_back({number, std::string(line)});
    }
  }
  return lines;
}

bool IsNameOfSeries(std::string_view name, std::string_view basePath) {
  return PieceNumberOf(name, FileNameOf(basePath)) != 0 ||
         name == FileNameOf(ManifestPathOf(basePath));
}

bool Manifest::Matches(int number, const Sha256Digest& digest) const {
  const auto listed = Pieces.find(number);
  return listed != Pieces.end() &&
         std::ranges::all_of(listed->second, [&](const Sha256Digest& d) { return d == digest; });
}

Manifest PiecesListed(const ManifestLines& lines, std::string_view basePath) {
  const std::string baseName = FileNameOf(basePath);
  const std::string name = FileNameOf(ManifestPathOf(basePath));
  Manifest manifest;
  for (const ManifestEntry& entry : lines.Entries) {
    if (const int number = PieceNumberOf(entry.Name, baseName); number != 0) {
      manifest.Pieces[number].push_back(entry.Digest);
    }
  }
  manifest.NamesSeries = !manifest.Pieces.empty();
  for (const UnreadLine& line : lines.Unread) {
    if (const int number = PieceNamedIn(line.Text, baseName); number != 0) {
      manifest.NamesSeries = true;
      manifest.Unusable = name + " is damaged: line " + std::to_string(line.Number) + " lists " +
                          FileNameOf(BasedPiecePath(basePath, number)) +
                          " in no form that sha256sum reads";
      return manifest;
    }
  }
  if (lines.Entries.empty()) {
    manifest.Unusable = name + " has no line in a form that sha256sum reads";
  } else if (manifest.Pieces.empty()) {
    manifest.Unusable = name + " lists no piece of the series " +
                        FileNameOf(BasedPiecePath(basePath, 1)) + ", " +
                        FileNameOf(BasedPiecePath(basePath, 2)) + ", ...";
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
  // Of a larger file, as much as any manifest holds.
  while (text.size() < LargestManifest) {
    const std::span<const std::byte> bytes = BytesAhead(file);
    if (bytes.empty()) {
      break;
    }
    const std::size_t taken = std::min(bytes.size(), LargestManifest - text.size());
    text.append(reinterpret_cast<const char*>(bytes.data()), taken);
    SkipAhead(file, taken);
  }
  CloseFile(file);
  return PiecesListed(ParseManifest(text), basePath);
}

std::optional<Manifest> ManifestOfSeries(const std::string& basePath) {
  if (!FileExists(ManifestPathOf(basePath))) {
    return std::nullopt;
  }
  Manifest manifest = ReadManifest(basePath);
  if (!manifest.NamesSeries) {
    return std::nullopt;
  }
  return manifest;
}
