#include "series/manifest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <span>
#include <string>
#include <vector>

#include "testsupport/checked_series.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace std::string_literals;

Sha256Digest Digest(std::uint8_t fill) {
  Sha256Digest digest{};
  digest.fill(fill);
  digest[0] = 0xAB;
  return digest;
}

// What every file a crafted manifest names holds.
constexpr std::string_view Bytes = "piece";

Sha256Digest DigestOfBytes() {
  Sha256 hash;
  hash.Add(std::as_bytes(std::span(Bytes)));
  return hash.Finish();
}

// How sha256sum -c takes a manifest of that text, each of names holding
// Bytes.
Sha256sumRun CheckedBySha256sum(const std::string& text, const std::vector<std::string>& names) {
  const TempDir dir;
  for (const std::string& name : names) {
    WriteFileBytes(dir / name, Bytes);
  }
  WriteFileBytes(dir / "the list", text);
  return RunSha256sum(dir.Path(), {"-c", "the list"});
}

TEST(Manifest, ReadsBackTheNameAndDigestOfEveryLineItWrites) {
  const struct {
    const char* name;
    std::string file;
    const char* line;  // ManifestLine's, less the digest
  } rows[] = {
      {"plain", "data.001", "  data.001\n"},
      {"blanks", " two  blanks ", "   two  blanks \n"},
      {"a backslash", "back\\slash", "  back\\\\slash\n"},
      {"a newline", "new\nline", "  new\\nline\n"},
      {"a carriage return", "carriage\rreturn", "  carriage\\rreturn\n"},
      {"a star first", "*star", "  *star\n"},
      {"not UTF-8", "bad\xff", "  bad\xff\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line = ManifestLine(Digest(0x11), row.file);
    const bool escaped = row.file.find_first_of("\\\n\r") != std::string::npos;
    EXPECT_EQ(line, (escaped ? "\\" : "") + HexText(Digest(0x11)) + row.line);
    const ManifestLines lines = ParseManifest(line + line);
    ASSERT_EQ(lines.Entries.size(), 2u);
    EXPECT_TRUE(lines.Unread.empty());
    EXPECT_EQ(lines.Entries[0].Name, row.file);
    EXPECT_EQ(lines.Entries[0].Digest, Digest(0x11));
  }
}

TEST(Manifest, ReadsEveryLineAsSha256sumDoes) {
  const std::string hex = HexText(DigestOfBytes());
  std::string upper = hex;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> read;  // the names, in order
    std::vector<int> unread;        // the numbers of the lines it calls improperly formatted
  } rows[] = {
      {"its own line", hex + "  a\n", {"a"}, {}},
      {"binary mode", hex + " *a\n", {"a"}, {}},
      {"a carriage return before the newline", hex + "  a\r\n", {"a"}, {}},
      {"the last line ending in a carriage return alone", hex + "  a\r", {"a"}, {}},
      {"a second carriage return is the name's", hex + "  a\r\r\n", {"a\r"}, {}},
      {"a carriage return inside the name", hex + "  a\rb\n", {"a\rb"}, {}},
      {"blank lines and comments", "\n\r\n# " + hex + "  b\n" + hex + "  a\n", {"a"}, {}},
      {"a line of blanks", " \t\n" + hex + "  a\n", {"a"}, {1}},
      {"a comment only from the line's start", " # note\n" + hex + "  a\n", {"a"}, {1}},
      {"a form feed", "\f\n" + hex + "  a\n", {"a"}, {1}},
      {"blanks before the digest", " \t " + hex + "  a\n", {"a"}, {}},
      {"upper-case digits", upper + "  a\n", {"a"}, {}},
      {"a tab before the mode", hex + "\t a\n", {"a"}, {}},
      {"BSD's reversed form, one blank", hex + " a\n", {"a"}, {}},
      {"reversed, a tab", hex + "\ta\n", {"a"}, {}},
      {"a name of one byte is reversed", hex + "  \n", {" "}, {}},
      {"the tagged form", "SHA256 (a) = " + hex + "\n", {"a"}, {}},
      {"tagged, CR LF", "SHA256 (a) = " + hex + "\r\n", {"a"}, {}},
      {"tagged, no blanks", "SHA256(a)=" + upper, {"a"}, {}},
      {"tagged, tabs about the =", "SHA256 (a)\t=\t" + hex + "\n", {"a"}, {}},
      {"tagged, blanks before", " \tSHA256 (a) = " + hex + "\n", {"a"}, {}},
      {"tagged, the name up to the last )", "SHA256 (a) (b) = " + hex + "\n", {"a) (b"}, {}},
      {"escaped", "\\" + hex + "  b\\\\c\\rd\n", {"b\\c\rd"}, {}},
      {"escaped and tagged", "\\SHA256 (b\\\\c) = " + hex + "\n", {"b\\c"}, {}},
      {"a backslash in a line not escaped", hex + "  b\\c\\n\n", {"b\\c\\n"}, {}},
      {"a NUL ends the name", hex + "  a\0b\n"s, {"a"}, {}},
      {"tagged, a NUL ends the name", "SHA256 (a\0b) = "s + hex + "\n", {"a"}, {}},
      {"tagged, a NUL after the digest", "SHA256 (a) = " + hex + "\0b\n"s, {"a"}, {}},
      {"a mode first, then none", hex + "  a\n" + hex + " b\n", {"a"}, {2}},
      {"a binary mode first, then none", hex + " *a\n" + hex + " b\n", {"a"}, {2}},
      {"none first, then two blanks: a name with one",
       hex + " a\n" + hex + "  b\n",
       {"a", " b"},
       {}},
      {"a tagged line leaves the form open",
       "SHA256 (a) = " + hex + "\n" + hex + "  b\n" + hex + " c\n",
       {"a", "b"},
       {3}},
      {"a digit short", hex.substr(1) + "  a\n", {}, {1}},
      {"a digit too many", hex + "0  a\n", {}, {1}},
      {"not hex", "g" + hex.substr(1) + "  a\n", {}, {1}},
      {"the digest alone", hex + "\n", {}, {1}},
      {"the digest and a blank", hex + " \n", {}, {1}},
      {"tagged, a blank after the digest", "SHA256 (a) = " + hex + " \n", {}, {1}},
      {"tagged, a digit short", "SHA256 (a) = " + hex.substr(1) + "\n", {}, {1}},
      {"tagged, two blanks before (", "SHA256  (a) = " + hex + "\n", {}, {1}},
      {"tagged, a tab before (", "SHA256\t(a) = " + hex + "\n", {}, {1}},
      {"tagged in lower case", "sha256 (a) = " + hex + "\n", {}, {1}},
      {"tagged by another hash", "MD5 (a) = " + hex + "\n", {}, {1}},
      {"tagged, no =", "SHA256 (a) " + hex + "\n", {}, {1}},
      {"tagged, no )", "SHA256 (a = " + hex + "\n", {}, {1}},
      {"an unknown escape", "\\" + hex + "  a\\t\n", {}, {1}},
      {"an escape at the end", "\\" + hex + "  a\\\n", {}, {1}},
      {"a NUL in an escaped name", "\\" + hex + "  a\0b\n"s, {}, {1}},
      {"a blank after the backslash", "\\ " + hex + "  a\n", {}, {1}},
      {"nothing at all", "", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ManifestLines lines = ParseManifest(row.text);
    std::vector<std::string> read;
    for (const ManifestEntry& entry : lines.Entries) {
      read.push_back(entry.Name);
      EXPECT_EQ(entry.Digest, DigestOfBytes());
    }
    EXPECT_EQ(read, row.read);
    std::vector<int> unread;
    for (const UnreadLine& line : lines.Unread) {
      unread.push_back(line.Number);
    }
    EXPECT_EQ(unread, row.unread);

    std::string confirmed;
    for (const std::string& name : row.read) {
      confirmed += name + ": OK\n";
    }
    const Sha256sumRun checked = CheckedBySha256sum(row.text, row.read);
    EXPECT_EQ(checked.Out, confirmed) << "as sha256sum reads it";
    EXPECT_EQ(checked.Status, row.read.empty() ? 1 : 0);
  }
}

TEST(Manifest, ListsThePiecesOfItsSeriesByNameAlone) {
  ManifestLines lines;
  const std::vector<std::string> names = {"data.001",  "data.003", "data.bin",  "data.000",
                                          "data.1000", "data.01",  "other.002", "dir/data.004",
                                          "data.999",  "data.003", "data.00a",  "data.sha256"};
  for (const std::string& name : names) {
    lines.Entries.push_back({name, Digest(static_cast<std::uint8_t>(lines.Entries.size()))});
  }
  const Manifest manifest = PiecesListed(lines, "/some/where/data");
  std::vector<int> numbers;
  for (const auto& [number, digests] : manifest.Pieces) {
    numbers.push_back(number);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 3, 999}));
  EXPECT_EQ(manifest.Pieces.at(3), (std::vector<Sha256Digest>{Digest(1), Digest(9)}))
      << "both digests of a name listed twice";
  EXPECT_TRUE(manifest.NamesSeries);
  EXPECT_EQ(manifest.Unusable, "");
  // A split refuses a source of just the names that would be read back as
  // the series', so its manifest never speaks against it.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const bool piece = name == "data.001" || name == "data.003" || name == "data.999";
    EXPECT_EQ(IsNameOfSeries(name, "/some/where/data"), piece || name == "data.sha256");
  }
}

TEST(Manifest, TellsWhyThePiecesCannotBeCheckedAgainstIt) {
  const std::string hex = HexText(Digest(0x33));
  const struct {
    const char* name;
    std::string base;
    std::string text;
    bool namesSeries;
    std::string unusable;
  } rows[] = {
      {"the series' own", "data", hex + "  data.001\n" + hex + "  data.bin\n", true, ""},
      {"lines it cannot read that name no piece are passed over", "data",
       hex + "  data.001\nSHA256 (data.bin) = " + hex.substr(1) + "\nnotes\n", true, ""},
      {"a list of other files", "data", hex + "  other.iso\n", false,
       "data.sha256 lists no piece of the series data.001, data.002, ..."},
      {"the person's own notes", "data", "the person's own notes\n", false,
       "data.sha256 has no line in a form that sha256sum reads"},
      {"an empty file", "data", "", false,
       "data.sha256 has no line in a form that sha256sum reads"},
      {"names that only hold a piece's", "data",
       hex + "  data.001\n0  mydata.002\n0  data.0030\n0  dir/data.004\n0  data.00\n", true, ""},
      {"a piece's digest cut short", "data",
       hex + "  data.001\n" + hex.substr(0, 40) + "  data.002\n", true,
       "data.sha256 is damaged: line 2 lists data.002 in no form that sha256sum reads"},
      {"only the first such line is told", "data",
       "#\n" + hex + "  data.001 \n" + hex + "  data.002\nMD5 (data.003) = 0\nMD5 (data.004) = 0\n",
       true, "data.sha256 is damaged: line 4 lists data.003 in no form that sha256sum reads"},
      {"a piece's line of another hash, tagged", "data", "MD5 (data.003)= 0\n", true,
       "data.sha256 is damaged: line 1 lists data.003 in no form that sha256sum reads"},
      {"a digest in base64", "data", "SHA256 (data.002) = q83vASNFZ4k=\r\n", true,
       "data.sha256 is damaged: line 1 lists data.002 in no form that sha256sum reads"},
      {"binary mode and a damaged digest", "data", "0" + hex.substr(2) + " *data.005\n", true,
       "data.sha256 is damaged: line 1 lists data.005 in no form that sha256sum reads"},
      {"an escaped name", "back\\slash", "\\0  back\\\\slash.001\n", true,
       "back\\slash.sha256 is damaged: line 1 lists back\\slash.001 in no form that sha256sum "
       "reads"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Manifest manifest = PiecesListed(ParseManifest(row.text), "/some/where/" + row.base);
    EXPECT_EQ(manifest.NamesSeries, row.namesSeries);
    EXPECT_EQ(manifest.Unusable, row.unusable);
  }
}

TEST(Manifest, AFileLargerThanAnyManifestIsReadAsFarAsOneGoes) {
  const TempDir dir;
  const std::string hex = HexText(Digest(0x44));
  std::string text = hex + "  data.001\n";
  while (text.size() < 4 * 1024 * 1024) {
    text += "# " + std::string(1000, '-') + "\n";
  }
  WriteFileBytes(dir / "data.sha256", text + hex + "  data.002\n");
  const Manifest manifest = ReadManifest(dir / "data");
  ASSERT_EQ(manifest.Pieces.size(), 1u);
  EXPECT_TRUE(manifest.Pieces.contains(1));
  EXPECT_EQ(manifest.Unusable, "");
}

}  // namespace
