// What every loop of find_tags shares, for the files around the one loop
// body (find_tags_body.inc): the tag kinds by their third byte, a hit's
// fields, the byte-by-byte finish and a portable bit count; and the loops
// of each CPU family, which those files provide.
#ifndef SMFCARVE_SCAN_FIND_TAGS_PARTS_H_
#define SMFCARVE_SCAN_FIND_TAGS_PARTS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/find_tags.h"
#include "scan/line_aligned.h"

// SMFCARVE_MAX_ISA_LEVEL caps the loops built in: 0 scalar only, 1 up to
// SSE2 (on aarch64: NEON), 2 up to AVX2, 3 up to AVX-512BW. Builds for CI
// set it lower so that the narrower loops run on machines that have the
// wider ones.
#ifndef SMFCARVE_MAX_ISA_LEVEL
#define SMFCARVE_MAX_ISA_LEVEL 3
#endif

/// One loop, with find_tags' contract.
typedef size_t (*FindTagsLoop)(const unsigned char*, size_t, size_t, size_t,
                               TagHit*, size_t, size_t*);

/// The x86 loop for `isa`, or null when it is not built in (another CPU,
/// a lower SMFCARVE_MAX_ISA_LEVEL, or not an x86 one).
FindTagsLoop x86_loop_for(ScanIsa isa);

/// Whether the CPU and the operating system support the x86 loop for `isa`,
/// which must be built in.
bool x86_isa_supported(ScanIsa isa);

/// The NEON loop, or null when it is not built in.
FindTagsLoop neon_loop();

// The kind of the tag at bytes + start, from its third byte: 'h' of
// "MThd", 'r' of "MTrk" or the NUL of FF 2F 00.
struct KindTable {
  TagKind kinds[256];
};
static constexpr KindTable kind_table() {
  KindTable table = {};
  table.kinds[static_cast<unsigned char>('h')] = TagKind::Header;
  table.kinds[static_cast<unsigned char>('r')] = TagKind::Track;
  table.kinds[0x00] = TagKind::EndOfTrack;
  return table;
}
static constexpr KindTable kKindOfThirdByte = kind_table();

static inline TagKind kind_of_tag(const unsigned char* bytes, size_t start) {
  return kKindOfThirdByte.kinds[bytes[start + 2]];
}

// The hit for a tag of `kind` at bytes + start with the fields read from
// bytes[start + 8, start + 12), which must be readable.
static inline TagHit hit_with_fields(const unsigned char* bytes, size_t start,
                                     TagKind kind) {
  const unsigned char* fields = bytes + start + 8;
  TagHit hit = {static_cast<uint32_t>(start),
                static_cast<unsigned char>(fields[0] != 0 ? 255 : fields[1]),
                kind, static_cast<uint16_t>(fields[2] << 8 | fields[3])};
  return hit;
}

// The starts in [i, end) one byte at a time: the ends of blocks, and
// whatever lies too close to `length` for a block's reads. Same contract
// as find_tags, with capacity 0 allowed.
static inline size_t find_tags_bytewise(const unsigned char* bytes, size_t i,
                                        size_t end, size_t length, TagHit* hits,
                                        size_t capacity, size_t* stopped_at) {
  size_t count = 0;
  for (; i < end; ++i) {
    TagKind kind;
    if (bytes[i] == 'M') {
      if (length - i < 4 || bytes[i + 1] != 'T') continue;
      if (bytes[i + 2] == 'h' && bytes[i + 3] == 'd') {
        kind = TagKind::Header;
      } else if (bytes[i + 2] == 'r' && bytes[i + 3] == 'k') {
        kind = TagKind::Track;
      } else {
        continue;
      }
    } else if (bytes[i] == 0xFF) {
      if (length - i < 3 || bytes[i + 1] != 0x2F || bytes[i + 2] != 0x00) {
        continue;
      }
      kind = TagKind::EndOfTrack;
    } else {
      continue;
    }
    if (count == capacity) {
      *stopped_at = i;
      return count;
    }
    hits[count++] = length - i >= 12
                        ? hit_with_fields(bytes, i, kind)
                        : TagHit{static_cast<uint32_t>(i), 0, kind, 0};
  }
  *stopped_at = end;
  return count;
}

// The number of bits set in x. The compiler's builtin is an instruction or
// two where the CPU has one for it (x86 CPUs with SSE2 only may lack
// popcnt), and elsewhere may be a call: the sum of bits is used there.
#if defined(__POPCNT__) || defined(__aarch64__)
static const bool kPortableCountIsInstruction = true;
static inline size_t count_bits_portable(uint64_t x) {
  return static_cast<size_t>(__builtin_popcountll(x));
}
#else
static const bool kPortableCountIsInstruction = false;
static inline size_t count_bits_portable(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<size_t>((x * 0x0101010101010101ULL) >> 56);
}
#endif

#endif  // SMFCARVE_SCAN_FIND_TAGS_PARTS_H_
