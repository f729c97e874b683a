// Evaluation of the next "MThd" candidate: is it a complete Standard MIDI
// File, and which bytes does it span?
#ifndef SMFCARVE_CANDIDATE_H_
#define SMFCARVE_CANDIDATE_H_

#include <cstddef>
#include <cstdint>

#include "scan/tags.h"
#include "scan/tag_stream.h"

/// Returns the outcome for the first "MThd" at or after `position`, taking
/// every tag from `tags`, whose cursor must not be past any tag at or after
/// `position` that the evaluation asks about: the run from offset 0 with
/// each call at the previous outcome's `resume` keeps to that. EndOfData
/// also ends the run when reading failed; tag_stream_peek tells the two
/// apart.
CandidateOutcome evaluate_candidate(TagStream* tags, StreamOffset position);

/// Runs evaluate_candidate from `*position` on, each call from the
/// previous outcome's resume position, calling `accepted(context, start,
/// end)` for each accepted extent, until an evaluation ends in a further
/// slice than the first began in, or the run ends. Returns EndOfData when
/// it ended (see evaluate_candidate), Rejected otherwise, with `*position`
/// where the next evaluation scans from. Faster than one call per
/// candidate: the cursor stays in registers.
CandidateKind evaluate_candidates(TagStream* tags, StreamOffset* position,
                                  void (*accepted)(void* context,
                                                   StreamOffset start,
                                                   StreamOffset end),
                                  void* context);

#endif  // SMFCARVE_CANDIDATE_H_
