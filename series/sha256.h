#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <openssl/types.h>

// The 32 bytes of a SHA-256 digest.
using Sha256Digest = std::array<std::uint8_t, 32>;

// A SHA-256 over bytes given in any number of parts, through OpenSSL's EVP
// layer, which uses the processor's SHA instructions where it has them.
// Move-only; the context is freed with it.
class Sha256 {
 public:
  // Throws std::bad_alloc when OpenSSL has no memory for the context.
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(std::span<const std::byte> bytes);
  // The digest of every byte added; the hash starts over empty.
  Sha256Digest Finish();

 private:
  EVP_MD_CTX* context_;
};

// The 64 lowercase hexadecimal digits of a digest.
std::string HexText(const Sha256Digest& digest);

// The digest written as 64 hexadecimal digits, of either case; nothing when
// the text is anything else.
std::optional<Sha256Digest> DigestOfHex(std::string_view text);
