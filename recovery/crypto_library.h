#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>

// The calls of OpenSSL's libcrypto that the hashes make. The library is
// opened by a run that hashes, not at every start: loading it costs about
// 1.2 ms and 120 page faults, a third of a short compare's or checksum's
// time, and those never hash.
struct CryptoLibrary {
  decltype(::EVP_MD_fetch)* FetchAlgorithm;
  decltype(::EVP_MD_CTX_new)* NewContext;
  decltype(::EVP_MD_CTX_free)* FreeContext;
  decltype(::EVP_DigestInit_ex2)* Start;
  decltype(::EVP_DigestUpdate)* Add;
  decltype(::EVP_DigestFinal_ex)* Finish;
};

// The library, opened once for the process (safe from any thread) with its
// configuration read. Those take a few descriptors for a moment, so a run
// opens it before its workers and results hold theirs. Throws Failure with
// the loader's words when it cannot be opened or lacks a call; the next use
// tries again.
const CryptoLibrary& Crypto();
