// The x86 loops of find_tags around the one loop body: SSE2, AVX2,
// AVX-512BW, and AVX-512BW with its hits written by VBMI2. Elsewhere this
// file builds none.
#include <cstddef>
#include <cstdint>

#include "base/offsets.h"
#include "scan/find_tags_parts.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define SMFCARVE_X86_LEVEL SMFCARVE_MAX_ISA_LEVEL
#include <immintrin.h>
#else
#define SMFCARVE_X86_LEVEL 0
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

FindTagsLoop x86_loop_for(ScanIsa isa) {
  switch (isa) {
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

bool x86_isa_supported(ScanIsa isa) {
  switch (isa) {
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
      return x86_isa_supported(ScanIsa::Avx512bw) &&
             __builtin_cpu_supports("avx512vbmi") &&
             __builtin_cpu_supports("avx512vbmi2");
#endif
    default:
      return false;
  }
}
