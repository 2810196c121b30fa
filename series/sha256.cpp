#include "series/sha256.h"

#include <openssl/evp.h>

#include <new>
#include <utility>

namespace {

// Fetched once: an implicit fetch at each start would look the algorithm up
// again for every piece.
const EVP_MD* Algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (algorithm == nullptr) {
    throw std::bad_alloc();
  }
  return algorithm;
}

void Start(EVP_MD_CTX* context) {
  if (EVP_DigestInit_ex2(context, Algorithm(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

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

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) {
    throw std::bad_alloc();
  }
  try {
    Start(context_);
  } catch (...) {
    EVP_MD_CTX_free(context_);
    throw;
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(context_);
}

Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(context_, other.context_);
  return *this;
}

void Sha256::Add(std::span<const std::byte> bytes) {
  // Only a context without an algorithm fails here, and this one has one.
  EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  EVP_DigestFinal_ex(context_, digest.data(), nullptr);
  Start(context_);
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
