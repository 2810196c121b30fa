// The piece-name rules never crash, always end in the four-character piece
// extension, and keep the source's directory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/path_names.h"
#include "fuzz/fuzz_check.h"
#include "split/piece_naming.h"

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const int number = static_cast<std::int16_t>(data[0] | data[1] << 8);
  const std::string_view path(reinterpret_cast<const char*>(data + 2), size - 2);

  const std::string text = PieceNumberText(number);
  Check(text.size() == 3);
  const std::string extension = "." + text;

  const std::string piece = SourcePiecePath(path, number);
  Check(piece.size() >= 4 && piece.substr(piece.size() - 4) == extension);
  // Everything up to the file name stays as it was.
  const std::string name = FileNameOf(path);
  const std::string_view directory = path.substr(0, path.size() - name.size());
  Check(StartsWith(piece, directory));
  Check(FileNameOf(piece).size() >= 4);

  // Reading the series back from its first piece gives the same names.
  const std::string base = BasePathOf(SourcePiecePath(path, 1));
  Check(BasedPiecePath(base, number) == piece);

  const std::string changed = ChangeExtension(path, extension);
  Check(changed == piece);
  return 0;
}
