#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "recovery/checksums.h"

// The 32 bytes of a SHA-256 digest.
using Sha256Digest = std::array<std::uint8_t, 32>;

// A SHA-256 over bytes given in any number of parts. Move-only.
class Sha256 : public EvpHash {
 public:
  // Throws std::bad_alloc when OpenSSL has no memory for the context.
  Sha256();
  // The digest of every byte added; the hash starts over empty.
  Sha256Digest Finish();
};

// The 64 lowercase hexadecimal digits of a digest.
std::string HexText(const Sha256Digest& digest);

// The digest written as 64 hexadecimal digits, of either case; nothing when
// the text is anything else.
std::optional<Sha256Digest> DigestOfHex(std::string_view text);
