#include "cli/quoted_name.h"

#include <array>
#include <cstdio>

#include "fileio/file_record.h"

namespace {

bool IsPlain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("%+,-./:=@_^").find(static_cast<char>(c)) != std::string_view::npos;
}

// The length of the UTF-8 sequence of a printable character at text[at],
// or 0 for a byte that starts none.
std::size_t PrintableLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) {
    return first >= 0x20 && first != 0x7f ? 1 : 0;
  }
  const std::size_t length = first >= 0xf0 && first <= 0xf4   ? 4
                             : first >= 0xe0                  ? 3
                             : first >= 0xc2 && first <= 0xdf ? 2
                                                              : 0;
  if (length == 0 || at + length > text.size()) {
    return 0;
  }
  for (std::size_t i = at + 1; i < at + length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) {
      return 0;
    }
  }
  // C1 controls are no printable characters either.
  return first == 0xc2 && byte(at + 1) < 0xa0 ? 0 : length;
}

std::string Octal(unsigned char c) {
  std::array<char, 5> digits{};
  std::snprintf(digits.data(), digits.size(), "\\%03o", c);
  return digits.data();
}

}  // namespace

std::string QuotedName(std::string_view name) {
  bool plain = !name.empty();
  for (const char c : name) {
    plain =
        plain && (IsPlain(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80);
  }
  std::string quoted = "'";
  bool escaping = false;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = PrintableLength(name, at);
    if (length == 0) {
      plain = false;
      quoted += escaping ? "" : "'$'";
      quoted += Octal(static_cast<unsigned char>(name[at]));
      escaping = true;
      ++at;
      continue;
    }
    quoted += escaping ? "''" : "";
    escaping = false;
    quoted += name[at] == '\'' ? std::string("'\\''") : std::string(name.substr(at, length));
    at += length;
  }
  if (plain) {
    return std::string(name);
  }
  quoted += "'";
  return quoted;
}

std::string NameInMessages(std::string_view path, std::string_view standardStream) {
  return path == StandardStreamName ? std::string(standardStream) : QuotedName(path);
}
