// Message digests of the accepted files, from the system's library: the
// platform's twin of digest.cpp is chosen by the build.
#ifndef SMFCARVE_REPORT_DIGEST_H_
#define SMFCARVE_REPORT_DIGEST_H_

#include <cstddef>
#include <string>

enum class DigestKind { Sha256, Sha1, Md5 };

/// The name the report gives `kind`: "sha256", "sha1", "md5".
const char* digest_name(DigestKind kind);

struct Digest;

/// Returns a digest of `kind` ready for digest_update, or null when the
/// library cannot make one.
Digest* digest_begin(DigestKind kind);

/// Feeds `length` bytes to `digest`; false when the library failed.
bool digest_update(Digest* digest, const void* bytes, size_t length);

/// Sets `*hex` to the digest of everything fed, in lower-case hex, and
/// releases `digest`; false when the library failed.
bool digest_finish(Digest* digest, std::string* hex);

#endif  // SMFCARVE_REPORT_DIGEST_H_
