#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <openssl/types.h>

// A hash over bytes given in any number of parts, through OpenSSL's EVP
// layer, which uses the processor's own instructions where it has them.
// Move-only; the context is freed with it. The hashes of the recovery files
// and the series' SHA-256 are made of it.
class EvpHash {
 public:
  // Throws std::bad_alloc when OpenSSL has no memory for the context.
  explicit EvpHash(const EVP_MD* algorithm);
  ~EvpHash();
  EvpHash(EvpHash&& other) noexcept;
  EvpHash& operator=(EvpHash&& other) noexcept;
  EvpHash(const EvpHash&) = delete;
  EvpHash& operator=(const EvpHash&) = delete;

  void Add(std::span<const std::byte> bytes);

 protected:
  // Writes the digest of every byte added to digest, which has room for
  // it; the hash starts over empty.
  void FinishInto(std::uint8_t* digest);

 private:
  const EVP_MD* algorithm_;
  EVP_MD_CTX* context_;
};

// The algorithm of that name, fetched once for every hash that uses it:
// an implicit fetch at each start would look it up again for every piece.
// Throws std::bad_alloc when there is none.
const EVP_MD* FetchedAlgorithm(const char* name);

// The 16 bytes of an MD5 digest, which the recovery files use to name and
// check what they cover.
using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 : public EvpHash {
 public:
  Md5();
  Md5Digest Finish();
};

// The MD5 of bytes given at once.
Md5Digest Md5Of(std::span<const std::byte> bytes);

// The CRC-32 (zlib's, as in gzip and zip) of bytes that follow those whose
// CRC-32 is crc (0 for none).
std::uint32_t Crc32Of(std::span<const std::byte> bytes, std::uint32_t crc = 0);
