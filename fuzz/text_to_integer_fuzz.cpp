// TextToInteger against a plain reference parser of the same rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/toolkit/text_to_integer.h"

namespace {

// The rules read straight: blanks, a sign, "$"+hex or decimal, nothing after.
std::optional<std::int32_t> Reference(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    negative = text[at++] == '-';
  }
  const bool hex = at < text.size() && text[at] == '$';
  // The sign stands before the dollar: "-$10" is -16, while "$-10" fails at the minus in the digit
  // loop.
  at += hex ? 1 : 0;
  const std::string_view digits = text.substr(at);
  // Blanks alone, a lone sign and a lone "$" all end here.
  if (digits.empty()) {
    return std::nullopt;
  }
  // Arbitrary length: leading zeros never count.
  __int128 value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + d;
    // Stopping past 2^40 keeps value from overflowing on long input. Both limits below are
    // smaller, so no number in range is lost.
    if (value > (__int128{1} << 40)) {
      return std::nullopt;
    }
  }
  if (hex) {
    if (value > 0xFFFFFFFF) {
      return std::nullopt;
    }
    const auto pattern = static_cast<std::uint32_t>(value);
    // Hex gives a bit pattern: "$FFFFFFFF" is -1, and a minus negates modulo 2^32, so "-$FFFFFFFF"
    // is 1.
    return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
  }
  // The sign goes on before the range test, so "-2147483648" passes and "2147483648" does not.
  const __int128 signedValue = negative ? -value : value;
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(signedValue);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<std::int32_t> got;
  try {
    got = TextToInteger(text);
  } catch (const ConversionFailure& failure) {
    // A refusal leaves got empty, to be matched with the reference's nullopt.
    if (failure.Text().rfind("'", 0) != 0) {
      std::abort();
    }
  }
  if (got != Reference(text)) {
    std::abort();
  }
  return 0;
}
