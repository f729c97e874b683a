// The contract's one entry, the choice of loop at run time, and the
// portable loop; each CPU family's loops are in a file of their own
// (find_tags_x86.cpp, find_tags_neon.cpp).
#include "scan/find_tags.h"

#include <cstddef>
#include <cstring>

#include "base/offsets.h"
#include "scan/find_tags_parts.h"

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

// The loop for `isa`, or nullptr when it is not built in.
static FindTagsLoop loop_for(ScanIsa isa) {
  switch (isa) {
    case ScanIsa::Scalar:
      return scalar::find_tags_blocks;
    case ScanIsa::Neon:
      return neon_loop();
    default:
      return x86_loop_for(isa);
  }
}

bool scan_isa_available(ScanIsa isa) {
  if (loop_for(isa) == nullptr) return false;
  switch (isa) {
    case ScanIsa::Scalar:
      return true;
    // Every aarch64 CPU has NEON: its loop needs no check at run time.
    case ScanIsa::Neon:
      return true;
    default:
      return x86_isa_supported(isa);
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
