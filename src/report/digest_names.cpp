#include "report/digest.h"

const char* digest_name(DigestKind kind) {
  switch (kind) {
    case DigestKind::Sha256:
      return "sha256";
    case DigestKind::Sha1:
      return "sha1";
    case DigestKind::Md5:
      return "md5";
  }
  return "?";
}
