#include "recovery/checksums.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

#include "recovery/crypto_library.h"

namespace {

void Start(EVP_MD_CTX* context, const EVP_MD* algorithm) {
  if (Crypto().Start(context, algorithm, nullptr) != 1) {
    throw std::bad_alloc();
  }
}

}  // namespace

EvpHash::EvpHash(const EVP_MD* algorithm) : algorithm_(algorithm), context_(Crypto().NewContext()) {
  if (context_ == nullptr) {
    throw std::bad_alloc();
  }
  try {
    Start(context_, algorithm_);
  } catch (...) {
    Crypto().FreeContext(context_);
    throw;
  }
}

EvpHash::~EvpHash() {
  Crypto().FreeContext(context_);
}

EvpHash::EvpHash(EvpHash&& other) noexcept
    : algorithm_(other.algorithm_), context_(std::exchange(other.context_, nullptr)) {}

EvpHash& EvpHash::operator=(EvpHash&& other) noexcept {
  std::swap(algorithm_, other.algorithm_);
  std::swap(context_, other.context_);
  return *this;
}

void EvpHash::Add(std::span<const std::byte> bytes) {
  // Only a context without an algorithm fails here, and this one has one.
  Crypto().Add(context_, bytes.data(), bytes.size());
}

void EvpHash::FinishInto(std::uint8_t* digest) {
  Crypto().Finish(context_, digest, nullptr);
  Start(context_, algorithm_);
}

const EVP_MD* FetchedAlgorithm(const char* name) {
  EVP_MD* const algorithm = Crypto().FetchAlgorithm(nullptr, name, nullptr);
  if (algorithm == nullptr) {
    throw std::bad_alloc();
  }
  return algorithm;
}

Md5::Md5()
    : EvpHash([] {
        static const EVP_MD* const algorithm = FetchedAlgorithm("MD5");
        return algorithm;
      }()) {}

Md5Digest Md5::Finish() {
  Md5Digest digest{};
  FinishInto(digest.data());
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
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + done), static_cast<uInt>(part)));
    done += part;
  }
  return crc;
}
