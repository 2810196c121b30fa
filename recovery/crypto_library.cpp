#include "recovery/crypto_library.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <memory>
#include <string>
#include <utility>

#include "vocabulary/failure.h"

namespace {

struct LibraryClose {
  void operator()(void* library) const noexcept { ::dlclose(library); }
};
using LibraryHandle = std::unique_ptr<void, LibraryClose>;

// The calls at the version of the library's interface that the headers
// describe, which a later library keeps beside its newer ones.
constexpr char InterfaceVersion[] = "OPENSSL_3.0.0";

// The loader's words for its last failure, of the library named.
Failure LoaderFailure(const char* name) {
  const char* const words = ::dlerror();
  return Failure(words != nullptr ? words : name);
}

template <typename Function>
Function* Resolved(const LibraryHandle& library, const char* name) {
  void* const call = ::dlvsym(library.get(), name, InterfaceVersion);
  if (call == nullptr) {
    throw LoaderFailure(name);
  }
  return reinterpret_cast<Function*>(call);
}

struct OpenedCrypto {
  LibraryHandle Library;
  CryptoLibrary Calls;
};

OpenedCrypto Opened() {
  const std::string name = "libcrypto.so." + std::to_string(OPENSSL_SHLIB_VERSION);
  LibraryHandle library(::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (library == nullptr) {
    throw LoaderFailure(name.c_str());
  }
  const CryptoLibrary calls{
      .FetchAlgorithm = Resolved<decltype(::EVP_MD_fetch)>(library, "EVP_MD_fetch"),
      .NewContext = Resolved<decltype(::EVP_MD_CTX_new)>(library, "EVP_MD_CTX_new"),
      .FreeContext = Resolved<decltype(::EVP_MD_CTX_free)>(library, "EVP_MD_CTX_free"),
      .Start = Resolved<decltype(::EVP_DigestInit_ex2)>(library, "EVP_DigestInit_ex2"),
      .Add = Resolved<decltype(::EVP_DigestUpdate)>(library, "EVP_DigestUpdate"),
      .Finish = Resolved<decltype(::EVP_DigestFinal_ex)>(library, "EVP_DigestFinal_ex"),
  };
  // Read now rather than at the first fetch, which a worker may make. As
  // then, a configuration that cannot be read leaves the defaults.
  Resolved<decltype(::OPENSSL_init_crypto)>(library, "OPENSSL_init_crypto")(
      OPENSSL_INIT_LOAD_CONFIG, nullptr);
  return {std::move(library), calls};
}

}  // namespace

const CryptoLibrary& Crypto() {
  static const OpenedCrypto crypto = Opened();
  return crypto.Calls;
}
