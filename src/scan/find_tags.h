// Finding the three tags of a Standard MIDI File in a block of bytes: pure
// functions over memory, one fused pass for all three patterns, with the
// widest instruction set the CPU offers picked at run time.
#ifndef SMFCARVE_SCAN_FIND_TAGS_H_
#define SMFCARVE_SCAN_FIND_TAGS_H_

#include <cstddef>
#include <cstdint>

/// Which pattern a hit is: "MThd", "MTrk" or FF 2F 00.
enum class TagKind : unsigned char { Header, Track, EndOfTrack };

/// One occurrence: the offset of its first byte from `bytes`, its kind,
/// and the two fields a header's evaluation begins with, read from the
/// bytes after it whatever its kind: its format (bytes 8-9 from its start,
/// most significant first), as 255 when 255 or more, and its track count
/// (bytes 10-11). Both are 0 when those bytes are not all in the bytes
/// searched.
struct TagHit {
  uint32_t offset;
  unsigned char format;
  TagKind kind;
  uint16_t tracks;
};

/// Finds every start i in [begin, end) of "MThd", "MTrk" or FF 2F 00 whose
/// whole pattern lies in bytes[0, length).
/// Requires: begin <= end <= length <= UINT32_MAX; bytes[0, length)
/// readable (nothing at or past `length` is touched); hits has room for
/// `capacity` >= 1 entries.
/// Writes the occurrences to hits in ascending offset and returns their
/// count. *stopped_at is `end` when every start was looked at; when
/// capacity ran out it is the offset of the first occurrence not written,
/// from which a further call with begin = *stopped_at resumes.
size_t find_tags(const unsigned char* bytes, size_t begin, size_t end,
                 size_t length, TagHit* hits, size_t capacity,
                 size_t* stopped_at);

/// The instruction sets find_tags has a loop for: portable C++ working on
/// 64-bit words, which runs on every CPU; x86's, narrowest first; and
/// aarch64's NEON. Of each CPU's, the last available one is the widest.
enum class ScanIsa : unsigned char {
  Scalar,
  Sse2,
  Avx2,
  Avx512bw,
  Avx512vbmi2,
  Neon
};
constexpr int kScanIsaCount = 6;

/// Returns whether `isa`'s loop is built into this binary and the CPU and
/// operating system running it support it.
bool scan_isa_available(ScanIsa isa);

/// Returns the widest available instruction set: the one find_tags uses.
ScanIsa scan_isa_chosen();

/// Returns a short lower-case name ("scalar", "sse2", "avx2", "avx512bw",
/// "avx512vbmi2", "neon").
const char* scan_isa_name(ScanIsa isa);

/// find_tags through the loop for `isa`, which must be available.
size_t find_tags_using(ScanIsa isa, const unsigned char* bytes, size_t begin,
                       size_t end, size_t length, TagHit* hits, size_t capacity,
                       size_t* stopped_at);

#endif  // SMFCARVE_SCAN_FIND_TAGS_H_
