#include "scan/find_tags.h"

#include <cstddef>
#include <cstring>

#include "scan/tags.h"

// SMFCARVE_MAX_ISA_LEVEL caps the loops built in: 0 scalar only, 1 up to
// SSE2 (on aarch64: NEON), 2 up to AVX2, 3 up to AVX-512BW. Builds for CI
// set it lower so that the narrower loops run on machines that have the
// wider ones.
#ifndef SMFCARVE_MAX_ISA_LEVEL
#define SMFCARVE_MAX_ISA_LEVEL 3
#endif

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define SMFCARVE_X86_LEVEL SMFCARVE_MAX_ISA_LEVEL
#include <immintrin.h>
#else
#define SMFCARVE_X86_LEVEL 0
#endif

// Every aarch64 CPU has NEON: its loop needs no check at run time.
#if defined(__aarch64__) && defined(__ARM_NEON) && SMFCARVE_MAX_ISA_LEVEL >= 1
#define SMFCARVE_NEON 1
#include <arm_neon.h>
#endif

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
static size_t find_tags_bytewise(const unsigned char* bytes, size_t i,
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

// Portable: eight lanes in a 64-bit word, lane k in bits 8k..8k+7, a lane's
// flag in its top bit.
namespace scalar {
#define SMFCARVE_KERNEL
typedef uint64_t Bytes;
typedef uint64_t Lanes;
static const size_t kWidth = 8;
static const uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
static const uint64_t kEachByte = 0x0101010101010101ULL;

static inline Bytes load(const unsigned char* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}
// Exact, unlike the usual has-zero-byte test: no carry crosses a lane.
static inline Lanes equal(Bytes v, unsigned char byte) {
  uint64_t x = v ^ (kEachByte * byte);
  return ~(((x & kLow7) + kLow7) | x) & ~kLow7;
}
static inline Lanes both(Lanes a, Lanes b) { return a & b; }
static inline Lanes either(Lanes a, Lanes b) { return a | b; }
static inline bool any(Lanes a) { return a != 0; }
// Gathers the eight top bits into bits 56..63 without carries, then down.
static inline uint64_t lane_bits(Lanes a) {
  return ((a >> 7) * 0x0102040810204080ULL) >> 56;
}
static inline size_t count_bits(uint64_t x) { return count_bits_portable(x); }
static const bool kCountBitsIsCheap = kPortableCountIsInstruction;
// Eight lanes to a word make a block's compares costly: the few starts
// that begin with "MT" or FF 2F are checked on their own.
static const bool kCheckEachCandidate = true;
#include "scan/find_tags_body.inc"
#undef SMFCARVE_KERNEL
}  // namespace scalar

#ifdef SMFCARVE_NEON
namespace neon {
#define SMFCARVE_KERNEL
typedef uint8x16_t Bytes;
typedef uint8x16_t Lanes;  // each lane all ones or all zeros
static const size_t kWidth = 16;
static inline Bytes load(const unsigned char* p) { return vld1q_u8(p); }
static inline Lanes equal(Bytes v, unsigned char byte) {
  return vceqq_u8(v, vdupq_n_u8(byte));
}
static inline Lanes both(Lanes a, Lanes b) { return vandq_u8(a, b); }
static inline Lanes either(Lanes a, Lanes b) { return vorrq_u8(a, b); }
// Four bits of each lane, narrowed into one 64-bit word: cheaper than a
// reduction across the lanes for the test most blocks end with.
static inline bool any(Lanes a) {
  const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(a), 4);
  return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0) != 0;
}
// NEON has no move of the lanes' top bits: each lane keeps its own bit of
// a byte, and three pairwise adds sum lanes 0-7 into byte 0 and lanes 8-15
// into byte 1.
static inline uint64_t lane_bits(Lanes a) {
  static const unsigned char kLaneBit[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                             1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t sums = vandq_u8(a, vld1q_u8(kLaneBit));
  sums = vpaddq_u8(sums, sums);
  sums = vpaddq_u8(sums, sums);
  sums = vpaddq_u8(sums, sums);
  return vgetq_lane_u16(vreinterpretq_u16_u8(sums), 0);
}
// The portable count, an instruction on aarch64.
using scalar::count_bits;
using scalar::kCountBitsIsCheap;
static const bool kCheckEachCandidate = false;
#include "scan/find_tags_body.inc"
#undef SMFCARVE_KERNEL
}  // namespace neon
#endif

#if SMFCARVE_X86_LEVEL >= 1
namespace sse2 {
#define SMFCARVE_KERNEL __attribute__((target("sse2")))
typedef __m128i Bytes;
typedef __m128i Lanes;
static const size_t kWidth = 16;
SMFCARVE_KERNEL static inline Bytes load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
SMFCARVE_KERNEL static inline Lanes equal(Bytes v, unsigned char byte) {
  return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(byte)));
}
SMFCARVE_KERNEL static inline Lanes both(Lanes a, Lanes b) {
  return _mm_and_si128(a, b);
}
SMFCARVE_KERNEL static inline Lanes either(Lanes a, Lanes b) {
  return _mm_or_si128(a, b);
}
SMFCARVE_KERNEL static inline bool any(Lanes a) {
  return _mm_movemask_epi8(a) != 0;
}
SMFCARVE_KERNEL static inline uint64_t lane_bits(Lanes a) {
  return static_cast<uint32_t>(_mm_movemask_epi8(a));
}
SMFCARVE_KERNEL static inline size_t count_bits(uint64_t x) {
  return count_bits_portable(x);
}
static const bool kCountBitsIsCheap = false;
static const bool kCheckEachCandidate = false;
#include "scan/find_tags_body.inc"
#undef SMFCARVE_KERNEL
}  // namespace sse2
#endif

#if SMFCARVE_X86_LEVEL >= 2
namespace avx2 {
#define SMFCARVE_KERNEL __attribute__((target("avx2,popcnt,bmi,bmi2")))
typedef __m256i Bytes;
typedef __m256i Lanes;
static const size_t kWidth = 32;
SMFCARVE_KERNEL static inline Bytes load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
SMFCARVE_KERNEL static inline Lanes equal(Bytes v, unsigned char byte) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(byte)));
}
SMFCARVE_KERNEL static inline Lanes both(Lanes a, Lanes b) {
  return _mm256_and_si256(a, b);
}
SMFCARVE_KERNEL static inline Lanes either(Lanes a, Lanes b) {
  return _mm256_or_si256(a, b);
}
SMFCARVE_KERNEL static inline bool any(Lanes a) {
  return !_mm256_testz_si256(a, a);
}
SMFCARVE_KERNEL static inline uint64_t lane_bits(Lanes a) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(a));
}
SMFCARVE_KERNEL static inline size_t count_bits(uint64_t x) {
  return static_cast<size_t>(__builtin_popcountll(x));
}
static const bool kCountBitsIsCheap = true;
static const bool kCheckEachCandidate = false;
#include "scan/find_tags_body.inc"
#undef SMFCARVE_KERNEL
}  // namespace avx2
#endif

#if SMFCARVE_X86_LEVEL >= 3
namespace avx512bw {
#define SMFCARVE_KERNEL \
  __attribute__((target("avx512f,avx512bw,popcnt,bmi,bmi2")))
typedef __m512i Bytes;
typedef __mmask64 Lanes;
static const size_t kWidth = 64;
SMFCARVE_KERNEL static inline Bytes load(const unsigned char* p) {
  Bytes v = _mm512_loadu_si512(p);
  // The compiler would rather load a vector again for each use than hold
  // it: an empty asm makes the register the only copy.
  __asm__("" : "+v"(v));
  return v;
}
SMFCARVE_KERNEL static inline Lanes equal(Bytes v, unsigned char byte) {
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(byte)));
}
SMFCARVE_KERNEL static inline Lanes both(Lanes a, Lanes b) { return a & b; }
SMFCARVE_KERNEL static inline Lanes either(Lanes a, Lanes b) { return a | b; }
SMFCARVE_KERNEL static inline bool any(Lanes a) { return a != 0; }
SMFCARVE_KERNEL static inline uint64_t lane_bits(Lanes a) { return a; }
SMFCARVE_KERNEL static inline size_t count_bits(uint64_t x) {
  return static_cast<size_t>(__builtin_popcountll(x));
}
static const bool kCountBitsIsCheap = true;
static const bool kCheckEachCandidate = false;
#include "scan/find_tags_body.inc"
#undef SMFCARVE_KERNEL
}  // namespace avx512bw
#endif

#if SMFCARVE_X86_LEVEL >= 3
// The AVX-512BW loop, with each block's hits written by compressing its
// lanes (VBMI2) and moving bytes across them (VBMI): in a flood of tags,
// the bit-by-bit loop's branches cost more than the search.
namespace avx512vbmi2 {
#define SMFCARVE_KERNEL                                        \
  __attribute__((                                              \
      target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt," \
             "bmi,bmi2")))
// The AVX-512BW loop's vectors and operations: inlined here, where the
// instruction sets they need are a part of this loop's.
using avx512bw::any;
using avx512bw::both;
using avx512bw::Bytes;
using avx512bw::count_bits;
using avx512bw::either;
using avx512bw::equal;
using avx512bw::kCheckEachCandidate;
using avx512bw::kCountBitsIsCheap;
using avx512bw::kWidth;
using avx512bw::lane_bits;
using avx512bw::Lanes;
using avx512bw::load;

struct HitTables {
  unsigned char start[64];       // lane k: k
  unsigned char spread[3][64];   // [g]: byte 8j + b is 8g + j
  unsigned char fetch_from[64];  // per hit, the byte after its start each
                                 // of its bytes is taken from (see below)
  unsigned char kind_of[64];     // per 16: the kind of a tag whose third
                                 // byte ends in this nibble
};
static constexpr HitTables hit_tables() {
  HitTables t = {};
  for (int k = 0; k < 64; ++k) {
    t.start[k] = static_cast<unsigned char>(k);
    for (int g = 0; g < 3; ++g) {
      t.spread[g][k] = static_cast<unsigned char>(8 * g + k / 8);
    }
    // Byte 1 takes the tag's third byte, for its kind; bytes 4 and 5 the
    // format and bytes 6 and 7 the track count, least significant first.
    const unsigned char from[8] = {0, 2, 0, 0, 9, 8, 11, 10};
    t.fetch_from[k] = from[k % 8];
    t.kind_of[k] = 0;
  }
  for (int lane = 0; lane < 64; lane += 16) {
    t.kind_of[lane + ('h' & 15)] = static_cast<unsigned char>(TagKind::Header);
    t.kind_of[lane + ('r' & 15)] = static_cast<unsigned char>(TagKind::Track);
    t.kind_of[lane + 0] = static_cast<unsigned char>(TagKind::EndOfTrack);
  }
  return t;
}
alignas(64) static constexpr HitTables kHitTables = hit_tables();

static_assert(offsetof(TagHit, format) == 4 && offsetof(TagHit, kind) == 5 &&
                  offsetof(TagHit, tracks) == 6,
              "the bytes of a hit as compress_block_hits builds them");

// A hit's bytes come from the block's and the next 64.
static const size_t kCompressReach = 2 * 64;

// The vectors compress_block_hits works with, made before the loop: the
// compiler would rather make them again for each block with tags.
struct CompressConstants {
  __m512i m, t, h, d, r, k, ff, x2f;   // each byte that value
  __m512i start, fetch_from, kind_of;  // from kHitTables
  // Per hit, 64 bits: the masks are a 64-bit lane's bytes.
  __m512i byte0, byte5, bytes4to7;
  __m512i format_cap;  // bytes 4 and 5 as one 16-bit lane: 255 at most
};
SMFCARVE_KERNEL static inline CompressConstants compress_constants() {
  CompressConstants c;
  c.m = _mm512_set1_epi8('M');
  c.t = _mm512_set1_epi8('T');
  c.h = _mm512_set1_epi8('h');
  c.d = _mm512_set1_epi8('d');
  c.r = _mm512_set1_epi8('r');
  c.k = _mm512_set1_epi8('k');
  c.ff = _mm512_set1_epi8(static_cast<char>(0xFF));
  c.x2f = _mm512_set1_epi8(0x2F);
  c.start = _mm512_load_si512(kHitTables.start);
  c.fetch_from = _mm512_load_si512(kHitTables.fetch_from);
  c.kind_of = _mm512_load_si512(kHitTables.kind_of);
  c.byte0 = _mm512_set1_epi64(0xFF);
  c.byte5 = _mm512_set1_epi64(0xFF0000000000);
  c.bytes4to7 = _mm512_set1_epi64(static_cast<long long>(0xFFFFFFFF00000000));
  c.format_cap = _mm512_set1_epi64(static_cast<long long>(0xFFFF00FFFFFFFFFF));
  // Opaque to the compiler, so that it keeps them rather than making them
  // again where they are used.
  __m512i* const made[] = {&c.m,     &c.t,     &c.h,         &c.d,
                           &c.r,     &c.k,     &c.ff,        &c.x2f,
                           &c.byte0, &c.byte5, &c.bytes4to7, &c.format_cap};
  for (__m512i* v : made) __asm__("" : "+v"(*v));
  return c;
}

// a | (b ^ c)
SMFCARVE_KERNEL static inline __m512i or_differ(__m512i a, __m512i b,
                                                __m512i c) {
  return _mm512_ternarylogic_epi32(a, b, c, 0xF6);
}

// Finds the hits of the block at bytes + at, writes them to out 8 at a
// time and returns their count. Requires room for 24 hits at out and
// bytes[at, at + kCompressReach) readable.
SMFCARVE_KERNEL static inline size_t compress_block_hits(
    const unsigned char* bytes, size_t at, const CompressConstants& c,
    TagHit* out) {
  const unsigned char* p = bytes + at;
  const __m512i b0 = load(p);
  const __m512i b1 = load(p + 1);
  const __m512i b2 = load(p + 2);
  const __m512i b3 = load(p + 3);
  // Lanes that differ from a byte are nonzero: the matches of a pattern
  // are the zero lanes of the differences of its bytes or-ed together, so
  // that a block takes one test into a mask rather than a compare per
  // byte.
  const __m512i chunk_tag = or_differ(_mm512_xor_si512(b0, c.m), b1, c.t);
  const __m512i header = or_differ(_mm512_xor_si512(b2, c.h), b3, c.d);
  const __m512i track = or_differ(_mm512_xor_si512(b2, c.r), b3, c.k);
  const __m512i chunk =
      _mm512_or_si512(chunk_tag, _mm512_min_epu8(header, track));
  const __m512i end =
      or_differ(_mm512_or_si512(_mm512_xor_si512(b0, c.ff), b2), b1, c.x2f);
  const __m512i tag = _mm512_min_epu8(chunk, end);
  const uint64_t all = _mm512_testn_epi8_mask(tag, tag);
  if (__builtin_expect(all == 0, 0)) return 0;

  const __m512i starts = _mm512_maskz_compress_epi8(all, c.start);
  const __m512i high = _mm512_loadu_si512(p + 64);
  const __m512i block = _mm512_set1_epi64(static_cast<long long>(at));
  const size_t count = count_bits(all);
  size_t group = 0;
  do {
    // (Here and below the zeroing forms: the plain ones leave GCC warning
    // of an undefined vector in 32-bit builds.)
    const __m512i start = _mm512_maskz_permutexvar_epi8(
        ~__mmask64{0}, _mm512_load_si512(kHitTables.spread[group]), starts);
    const __m512i fetched = _mm512_permutex2var_epi8(
        b0, _mm512_add_epi8(start, c.fetch_from), high);
    const __m512i fields =
        _mm512_and_si512(_mm512_min_epu16(fetched, c.format_cap), c.bytes4to7);
    const __m512i kind = _mm512_maskz_slli_epi64(
        ~__mmask8{0}, _mm512_shuffle_epi8(c.kind_of, fetched), 32);
    // a | b & c, twice
    __m512i hits = _mm512_ternarylogic_epi64(fields, kind, c.byte5, 0xF8);
    hits = _mm512_ternarylogic_epi64(hits, start, c.byte0, 0xF8);
    hits = _mm512_add_epi64(hits, block);
    _mm512_storeu_si512(out + 8 * group, hits);
  } while (++group * 8 < count);
  return count;
}

#define SMFCARVE_COMPRESS_HITS 1
#include "scan/find_tags_body.inc"
#undef SMFCARVE_COMPRESS_HITS
#undef SMFCARVE_KERNEL
}  // namespace avx512vbmi2
#endif

typedef size_t (*FindTagsLoop)(const unsigned char*, size_t, size_t, size_t,
                               TagHit*, size_t, size_t*);

// The loop for `isa`, or nullptr when it is not built in.
static FindTagsLoop loop_for(ScanIsa isa) {
  switch (isa) {
    case ScanIsa::Scalar:
      return scalar::find_tags_blocks;
#if SMFCARVE_X86_LEVEL >= 1
    case ScanIsa::Sse2:
      return sse2::find_tags_blocks;
#endif
#if SMFCARVE_X86_LEVEL >= 2
    case ScanIsa::Avx2:
      return avx2::find_tags_blocks;
#endif
#if SMFCARVE_X86_LEVEL >= 3
    case ScanIsa::Avx512bw:
      return avx512bw::find_tags_blocks;
    case ScanIsa::Avx512vbmi2:
      return avx512vbmi2::find_tags_blocks;
#endif
#ifdef SMFCARVE_NEON
    case ScanIsa::Neon:
      return neon::find_tags_blocks;
#endif
    default:
      return nullptr;
  }
}

#if SMFCARVE_X86_LEVEL >= 1
// The wide loops count and find bits with popcnt, BMI1 and BMI2, which
// CPUs with AVX2 have (a virtual CPU might still leave them out).
static bool has_bit_instructions() {
  return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}
#endif

bool scan_isa_available(ScanIsa isa) {
  if (loop_for(isa) == nullptr) return false;
  switch (isa) {
    case ScanIsa::Scalar:
      return true;
#if SMFCARVE_X86_LEVEL >= 1
    // The CPU checks include the operating system's saving of the wider
    // registers.
    case ScanIsa::Sse2:
      return __builtin_cpu_supports("sse2");
    case ScanIsa::Avx2:
      return __builtin_cpu_supports("avx2") && has_bit_instructions();
    case ScanIsa::Avx512bw:
      return __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && has_bit_instructions();
    case ScanIsa::Avx512vbmi2:
      return scan_isa_available(ScanIsa::Avx512bw) &&
             __builtin_cpu_supports("avx512vbmi") &&
             __builtin_cpu_supports("avx512vbmi2");
#endif
#ifdef SMFCARVE_NEON
    case ScanIsa::Neon:
      return true;
#endif
    default:
      return false;
  }
}

ScanIsa scan_isa_chosen() {
  static const ScanIsa chosen = [] {
    for (int k = kScanIsaCount - 1; k > 0; --k) {
      if (scan_isa_available(static_cast<ScanIsa>(k))) {
        return static_cast<ScanIsa>(k);
      }
    }
    return ScanIsa::Scalar;
  }();
  return chosen;
}

const char* scan_isa_name(ScanIsa isa) {
  switch (isa) {
    case ScanIsa::Scalar:
      return "scalar";
    case ScanIsa::Sse2:
      return "sse2";
    case ScanIsa::Avx2:
      return "avx2";
    case ScanIsa::Avx512bw:
      return "avx512bw";
    case ScanIsa::Avx512vbmi2:
      return "avx512vbmi2";
    case ScanIsa::Neon:
      return "neon";
  }
  return "unknown";
}

size_t find_tags_using(ScanIsa isa, const unsigned char* bytes, size_t begin,
                       size_t end, size_t length, TagHit* hits, size_t capacity,
                       size_t* stopped_at) {
  return loop_for(isa)(bytes, begin, end, length, hits, capacity, stopped_at);
}

size_t find_tags(const unsigned char* bytes, size_t begin, size_t end,
                 size_t length, TagHit* hits, size_t capacity,
                 size_t* stopped_at) {
  static const FindTagsLoop loop = loop_for(scan_isa_chosen());
  return loop(bytes, begin, end, length, hits, capacity, stopped_at);
}
