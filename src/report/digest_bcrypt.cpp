// Digests through the system's Cryptography API: Next Generation.
#include "report/digest.h"

// windows.h first: bcrypt.h takes its types from it.
#include <windows.h>
// (a block of its own, which the formatter leaves in this order)
#include <bcrypt.h>

#include <vector>

struct Digest {
  BCRYPT_ALG_HANDLE algorithm;
  BCRYPT_HASH_HANDLE hash;
};

static LPCWSTR algorithm_id(DigestKind kind) {
  switch (kind) {
    case DigestKind::Sha256:
      return BCRYPT_SHA256_ALGORITHM;
    case DigestKind::Sha1:
      return BCRYPT_SHA1_ALGORITHM;
    case DigestKind::Md5:
      return BCRYPT_MD5_ALGORITHM;
  }
  return BCRYPT_SHA256_ALGORITHM;
}

static bool succeeded(NTSTATUS status) { return status >= 0; }

Digest* digest_begin(DigestKind kind) {
  Digest* digest = new Digest{nullptr, nullptr};
  if (!succeeded(BCryptOpenAlgorithmProvider(&digest->algorithm,
                                             algorithm_id(kind), nullptr, 0))) {
    delete digest;
    return nullptr;
  }
  if (!succeeded(BCryptCreateHash(digest->algorithm, &digest->hash, nullptr, 0,
                                  nullptr, 0, 0))) {
    BCryptCloseAlgorithmProvider(digest->algorithm, 0);
    delete digest;
    return nullptr;
  }
  return digest;
}

bool digest_update(Digest* digest, const void* bytes, size_t length) {
  // BCryptHashData takes 32-bit lengths.
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  while (length > 0) {
    ULONG part = length > 0x40000000 ? 0x40000000 : static_cast<ULONG>(length);
    if (!succeeded(
            BCryptHashData(digest->hash, const_cast<PUCHAR>(at), part, 0))) {
      return false;
    }
    at += part;
    length -= part;
  }
  return true;
}

bool digest_finish(Digest* digest, std::string* hex) {
  DWORD length = 0;
  ULONG got = 0;
  bool ok = succeeded(BCryptGetProperty(digest->algorithm, BCRYPT_HASH_LENGTH,
                                        reinterpret_cast<PUCHAR>(&length),
                                        sizeof length, &got, 0));
  std::vector<unsigned char> value(ok ? length : 0);
  ok = ok && succeeded(BCryptFinishHash(digest->hash, value.data(), length, 0));
  BCryptDestroyHash(digest->hash);
  BCryptCloseAlgorithmProvider(digest->algorithm, 0);
  delete digest;
  if (!ok) return false;
  static const char kHex[] = "0123456789abcdef";
  hex->clear();
  for (unsigned char byte : value) {
    hex->push_back(kHex[byte >> 4]);
    hex->push_back(kHex[byte & 15]);
  }
  return true;
}
