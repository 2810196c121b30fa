#include "series/sha256.h"

#include <new>
#include <utility>

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') {
    return digit - '0';
  }
  if (digit >= 'a' && digit <= 'f') {
    return digit - 'a' + 10;
  }
  if (digit >= 'A' && digit <= 'F') {
    return digit - 'A' + 10;
  }
  return -1;
}

}  // namespace

Sha256::Sha256()
    : EvpHash([] {
        static const EVP_MD* const algorithm = FetchedAlgorithm("SHA256");
        return algorithm;
      }()) {}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  FinishInto(digest.data());
  return digest;
}

std::string HexText(const Sha256Digest& digest) {
  std::string text;
  text.reserve(2 * digest.size());
  for (const std::uint8_t byte : digest) {
    text += HexDigits[byte >> 4];
    text += HexDigits[byte & 0x0F];
  }
  return text;
}

std::optional<Sha256Digest> DigestOfHex(std::string_view text) {
  Sha256Digest digest{};
  if (text.size() != 2 * digest.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    digest[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}
