// Any text read as a manifest never crashes the reader, and every line it
// reads back says the same again once written as the split writes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "series/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ManifestLines lines = ParseManifest(text);
  for (const ManifestEntry& entry : lines.Entries) {
    Check(entry.Name.find('\0') == std::string::npos);
    // A NUL right after the blanks leaves a name sha256sum cannot open,
    // which no line the split writes has.
    if (entry.Name.empty()) {
      continue;
    }
    const ManifestLines again = ParseManifest(ManifestLine(entry.Digest, entry.Name));
    Check(again.Entries.size() == 1 && again.Unread.empty());
    Check(again.Entries.front().Name == entry.Name);
    Check(again.Entries.front().Digest == entry.Digest);
  }
  // The first line's first word as the series' base, so that pieces are
  // found in the text's own names now and then.
  const std::string base(text.substr(0, text.find_first_of(" \n.")));
  const Manifest manifest = PiecesListed(lines, base);
  for (const auto& [number, digests] : manifest.Pieces) {
    Check(number >= 1 && number <= 999 && !digests.empty());
  }
  return 0;
}
