#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <openssl/types.h>

// The 16 bytes of an MD5 digest, which the recovery files use to name and
// check what they cover.
using Md5Digest = std::array<std::uint8_t, 16>;

// An MD5 over bytes given in any number of parts, through OpenSSL's EVP
// layer. Move-only.
class Md5 {
 public:
  // Throws std::bad_alloc.
  Md5();
  ~Md5();
  Md5(Md5&& other) noexcept;
  Md5& operator=(Md5&& other) noexcept;
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Add(std::span<const std::byte> bytes);
  // The digest of every byte added; the hash starts over empty.
  Md5Digest Finish();

 private:
  EVP_MD_CTX* context_;
};

// The MD5 of bytes given at once.
Md5Digest Md5Of(std::span<const std::byte> bytes);

// The CRC-32 (zlib's, as in gzip and zip) of bytes that follow those whose
// CRC-32 is crc (0 for none).
std::uint32_t Crc32Of(std::span<const std::byte> bytes, std::uint32_t crc = 0);
