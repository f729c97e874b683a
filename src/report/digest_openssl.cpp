// Digests through OpenSSL's libcrypto (EVP).
#include <openssl/evp.h>

#include "report/digest.h"

struct Digest {
  EVP_MD_CTX* context;
};

static const EVP_MD* algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::Sha256:
      return EVP_sha256();
    case DigestKind::Sha1:
      return EVP_sha1();
    case DigestKind::Md5:
      return EVP_md5();
  }
  return nullptr;
}

Digest* digest_begin(DigestKind kind) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return nullptr;
  if (EVP_DigestInit_ex(context, algorithm(kind), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return nullptr;
  }
  return new Digest{context};
}

bool digest_update(Digest* digest, const void* bytes, size_t length) {
  return EVP_DigestUpdate(digest->context, bytes, length) == 1;
}

bool digest_finish(Digest* digest, std::string* hex) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = EVP_DigestFinal_ex(digest->context, value, &length) == 1;
  EVP_MD_CTX_free(digest->context);
  delete digest;
  if (!ok) return false;
  static const char kHex[] = "0123456789abcdef";
  hex->clear();
  for (unsigned int i = 0; i < length; ++i) {
    hex->push_back(kHex[value[i] >> 4]);
    hex->push_back(kHex[value[i] & 15]);
  }
  return true;
}
