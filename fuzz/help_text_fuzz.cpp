// The help text conversion: line ends paired, a NUL ends the text, the size
// limit holds, and nothing else changes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/help_text.h"
#include "fuzz/fuzz_check.h"

namespace {

// One help file per fuzzing process, rewritten for every input.
const std::string& ScratchPath() {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("partitor-help-fuzz-" + std::to_string(::getpid())))
                                      .string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = WithPairedLineEnds(bytes);

  const std::string_view shown = bytes.substr(0, bytes.find('\0'));
  Check(text.find('\0') == std::string::npos);
  Check(text.size() <= 2 * shown.size());
  // Every line end is a pair, and taking the pairs out leaves the other bytes.
  std::string others;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r') {
      Check(at + 1 < text.size() && text[at + 1] == '\n');
      ++at;
    } else {
      Check(text[at] != '\n');
      others += text[at];
    }
  }
  std::string expected;
  for (char c : shown) {
    if (c != '\r' && c != '\n') {
      expected += c;
    }
  }
  Check(others == expected);

  // Through a real file: the same text, or the size failure past the limit.
  {
    std::ofstream out(ScratchPath(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  try {
    Check(ReadHelpText(ScratchPath()) == text);
    Check(size <= MaxHelpBytes);
  } catch (const HelpTextTooLarge&) {
    Check(size > MaxHelpBytes);
  }
  return 0;
}
