// The evaluations of a run of candidates in one go, on the scanning
// thread, for scans that have nothing worked out ahead.
#ifndef SMFCARVE_SCAN_EVALUATE_RUN_H_
#define SMFCARVE_SCAN_EVALUATE_RUN_H_

#include "scan/outcome.h"
#include "scan/tag_stream.h"

/// Runs evaluate_candidate from `*position` on, each call from the
/// previous outcome's resume position, calling `accepted(context, start,
/// end)` for each accepted extent, until an evaluation ends in a further
/// slice than the first began in, or the run ends. Returns NoCandidate or
/// ReadFailed when it ended (see evaluate_candidate), Rejected otherwise,
/// with `*position` where the next evaluation scans from. Faster than one
/// call per candidate: the cursor stays in registers.
CandidateKind evaluate_candidates(TagStream* tags, StreamOffset* position,
                                  void (*accepted)(void* context,
                                                   StreamOffset start,
                                                   StreamOffset end),
                                  void* context);

#endif  // SMFCARVE_SCAN_EVALUATE_RUN_H_
