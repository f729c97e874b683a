// The NEON loop of find_tags around the one loop body, on aarch64.
// Elsewhere this file builds none.
#include <cstddef>
#include <cstdint>

#include "base/offsets.h"
#include "scan/find_tags_parts.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && SMFCARVE_MAX_ISA_LEVEL >= 1
#define SMFCARVE_NEON 1
#include <arm_neon.h>
#endif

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
static inline size_t count_bits(uint64_t x) { return count_bits_portable(x); }
static const bool kCountBitsIsCheap = kPortableCountIsInstruction;
static const bool kCheckEachCandidate = false;
#include "scan/find_tags_body.inc"
#undef SMFCARVE_KERNEL
}  // namespace neon
#endif

FindTagsLoop neon_loop() {
#ifdef SMFCARVE_NEON
  return neon::find_tags_blocks;
#else
  return nullptr;
#endif
}
