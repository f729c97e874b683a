// The scan's shared types: input offsets and the outcome of one candidate.
#ifndef SMFCARVE_COMMON_H_
#define SMFCARVE_COMMON_H_

#include <cstddef>
#include <cstdint>

/// Starts a function on a cache line. For the loops that floods spend
/// their time in: where the linker happens to put them moved a scan's
/// speed by a sixth from one build to the next.
#if defined(__GNUC__)
#define SMFCARVE_LINE_ALIGNED __attribute__((aligned(64)))
#else
#define SMFCARVE_LINE_ALIGNED
#endif

/// A byte offset from the start of the input. Signed 64-bit so that dumps
/// past 2 GiB and 4 GiB work like any other input; compared as signed.
typedef int64_t StreamOffset;

/// Result of a search that found nothing.
const StreamOffset kNotFound = -1;

/// What the evaluation of one header candidate tells the driver.
enum class CandidateKind { EndOfData, Rejected, Accepted };

struct CandidateOutcome {
  CandidateKind kind;
  /// For Accepted: offset of the first byte of the "MThd" tag.
  StreamOffset start;
  /// For Accepted: one past the last byte of the end-of-track event.
  StreamOffset end;
  /// For Rejected and Accepted: where the next evaluation scans from (for
  /// Accepted, `end`).
  StreamOffset resume;
};

#endif  // SMFCARVE_COMMON_H_
