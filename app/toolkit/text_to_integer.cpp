#include "app/toolkit/text_to_integer.h"

#include <cstdint>

ConversionFailure::ConversionFailure(std::string_view text)
    : Failure("'" + std::string(text) + "' is not a valid integer value") {}

namespace {

int DigitValue(char c, int base) {
  int value = 99;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (base == 16 && c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (base == 16 && c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

}  // namespace

std::int32_t TextToInteger(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  // Decimal: the magnitude may reach 2^31 for the negative limit.
  // Hexadecimal: at most 32 significant bits, taken as a pattern.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  std::uint64_t magnitude = 0;
  const std::size_t firstDigit = at;
  for (; at < text.size(); ++at) {
    const int digit = DigitValue(text[at], base);
    if (digit < 0) {
      throw ConversionFailure(text);
    }
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > limit) {
      throw ConversionFailure(text);
    }
  }
  if (at == firstDigit || firstDigit > text.size()) {
    throw ConversionFailure(text);
  }
  const auto pattern = static_cast<std::uint32_t>(magnitude);
  const auto value = static_cast<std::uint32_t>(negative ? 0u - pattern : pattern);
  return static_cast<std::int32_t>(value);
}
