/*
 * Checks the manifest's text form in both directions and the choice of a series' entries. The
 * first test writes lines and parses them again, the second feeds in lines written by hand, good
 * and bad, and the third picks piece numbers out of a mixed list of names. No test touches a file:
 * all work on strings and on digests made by Digest.
 */
#include "split/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The first byte is fixed at 0xAB so that the hex text begins with letters, which the upper-case
// row needs; the fill tells one digest from another.
Sha256Digest Digest(std::uint8_t fill) {
  Sha256Digest digest{};
  digest.fill(fill);
  digest[0] = 0xAB;
  return digest;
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
    // The line is given twice to show that its newline ends the first entry and that nothing is
    // carried over into the second.
    const std::vector<ManifestEntry> entries = ManifestEntries(line + line);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, row.file);
    EXPECT_EQ(entries[0].Digest, Digest(0x11));
  }
}

TEST(Manifest, PassesOverLinesThatSha256sumCannotRead) {
  const std::string hex = HexText(Digest(0x22));
  const struct {
    const char* name;
    std::string line;
    const char* file;  // nullptr: passed over
  } rows[] = {
      {"binary mode", hex + " *data.001", "data.001"},
      {"a tab before the mode", hex + "\t data.001", "data.001"},
      {"blanks before the digest", "  " + hex + "  data.001", "data.001"},
      {"upper-case digits", "AB" + hex.substr(2) + "  data.001", "data.001"},
      {"one blank, as BSD has it", hex + " data.001", "data.001"},
      {"a digit short", hex.substr(1) + "  data.001", nullptr},
      {"a digit too many", hex + "0  data.001", nullptr},
      {"not hex", "g" + hex.substr(1) + "  data.001", nullptr},
      {"no name", hex + " ", nullptr},
      {"an unknown escape", "\\" + hex + "  data\\t001", nullptr},
      {"a tagged line", "SHA256 (data.001) = " + hex, nullptr},
      {"a comment", "# " + hex + "  data.001", nullptr},
      {"empty", "", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A good line follows each row's line, so a rejected row must leave one entry, "next", and an
    // accepted one two.
    const std::vector<ManifestEntry> entries = ManifestEntries(row.line + "\n" + hex + "  next\n");
    ASSERT_EQ(entries.size(), row.file != nullptr ? 2u : 1u);
    EXPECT_EQ(entries.back().Name, "next") << "the next line is read";
    if (row.file != nullptr) {
      EXPECT_EQ(entries[0].Name, row.file);
      EXPECT_EQ(entries[0].Digest, Digest(0x22));
    }
  }
  EXPECT_EQ(ManifestEntries(hex + "  last, no newline").back().Name, "last, no newline");
}

TEST(Manifest, ListsThePiecesOfItsSeriesByNameAlone) {
  std::vector<ManifestEntry> entries;
  for (const char* name :
       {"data.001", "data.003", "data.bin", "data.000", "data.1000", "data.01", "other.002",
        "dir/data.004", "data.999", "data.003", "data.00a", "data.sha256"}) {
    // The digest's fill is the entry's index, taken before the entry is added. "data.003" stands
    // at indexes 1 and 9, hence Digest(1) and Digest(9) below.
    entries.push_back({name, Digest(static_cast<std::uint8_t>(entries.size()))});
  }
  const Manifest manifest = PiecesListed(entries, "/some/where/data");
  std::vector<int> numbers;
  for (const auto& [number, digests] : manifest.Pieces) {
    numbers.push_back(number);
  }
  // Left out are the number 0, endings that are not three digits, another base name, and a name
  // with a directory in front.
  EXPECT_EQ(numbers, (std::vector<int>{1, 3, 999}));
  EXPECT_EQ(manifest.Pieces.at(3), (std::vector<Sha256Digest>{Digest(1), Digest(9)}))
      << "both digests of a name listed twice";
}

}  // namespace
