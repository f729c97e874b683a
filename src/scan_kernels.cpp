#include "scan_kernels.h"

#include <cstddef>
#include <cstring>

// SMFCARVE_MAX_ISA_LEVEL caps the loops built in: 0 scalar only, 1 up to
// SSE2, 2 up to AVX2, 3 up to AVX-512BW. Builds for CI set it lower so
// that the narrower loops run on machines that have the wider ones.
#ifndef SMFCARVE_MAX_ISA_LEVEL
#define SMFCARVE_MAX_ISA_LEVEL 3
#endif

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define SMFCARVE_X86_LEVEL SMFCARVE_MAX_ISA_LEVEL
#include <immintrin.h>
#else
#define SMFCARVE_X86_LEVEL 0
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
    hits[count++] = TagHit{static_cast<uint32_t>(i), kind, 0, 0};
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
#include "scan_kernels_body.inc"
#undef SMFCARVE_KERNEL
}  // namespace scalar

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
#include "scan_kernels_body.inc"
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
#include "scan_kernels_body.inc"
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
#include "scan_kernels_body.inc"
#undef SMFCARVE_KERNEL
}  // namespace avx512bw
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
