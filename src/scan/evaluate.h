// Evaluation of the next "MThd" candidate: is it a complete Standard MIDI
// File, and which bytes does it span?
#ifndef SMFCARVE_SCAN_EVALUATE_H_
#define SMFCARVE_SCAN_EVALUATE_H_

#include "scan/outcome.h"
#include "scan/tag_stream.h"

/// Returns the outcome for the first "MThd" at or after `position`, taking
/// every tag from `tags`, whose cursor must not be past any tag at or after
/// `position` that the evaluation asks about: the run from offset 0 with
/// each call at the previous outcome's `resume` keeps to that. The run
/// ends at NoCandidate or ReadFailed (never SliceUsedUp here).
CandidateOutcome evaluate_candidate(TagStream* tags, StreamOffset position);

#endif  // SMFCARVE_SCAN_EVALUATE_H_
