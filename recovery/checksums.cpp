#include "recovery/checksums.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

namespace {

// Fetched once, not looked up again for every slice.
const EVP_MD* Algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "MD5", nullptr);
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

}  // namespace

Md5::Md5() : context_(EVP_MD_CTX_new()) {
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

Md5::~Md5() {
  EVP_MD_CTX_free(context_);
}

Md5::Md5(Md5&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Md5& Md5::operator=(Md5&& other) noexcept {
  std::swap(context_, other.context_);
  return *this;
}

void Md5::Add(std::span<const std::byte> bytes) {
  EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

Md5Digest Md5::Finish() {
  Md5Digest digest{};
  EVP_DigestFinal_ex(context_, digest.data(), nullptr);
  Start(context_);
  return digest;
}

Md5Digest Md5Of(std::span<const std::byte> bytes) {
  Md5 hash;
  hash.Add(bytes);
  return hash.Finish();
}

std::uint32_t Crc32Of(std::span<const std::byte> bytes, std::uint32_t crc) {
  // zlib takes at most UINT_MAX bytes a call.
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t part = std::min<std::size_t>(bytes.size() - done, UINT_MAX);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + done), static_cast<uInt>(part));
    done += part;
  }
  return static_cast<std::uint32_t>(crc);
}
