// The outcome of evaluating one header candidate, as the scan tells it.
#ifndef SMFCARVE_SCAN_OUTCOME_H_
#define SMFCARVE_SCAN_OUTCOME_H_

#include <cstdint>

#include "base/offsets.h"

/// What the evaluation of one header candidate tells the driver.
enum class CandidateKind {
  Accepted,
  Rejected,
  NoCandidate,  // no header at or after the position: the input's end
  ReadFailed,   // reading the input failed before the outcome was known
  SliceUsedUp,  // a walk over one slice: the outcome needs the tags past it
};

/// Why a candidate was rejected.
enum class RejectReason : uint8_t {
  Header,        // its format and track count are not accepted
  MissingTrack,  // fewer track tags than declared before the next header
  SurplusTrack,  // a further track tag after the last declared one
  NoEnd,         // no end of track after the last track, before the next header
  Cut,           // its format and track count run past the input's end
};

struct CandidateOutcome {
  CandidateKind kind;
  /// For Accepted and Rejected: offset of the first byte of the "MThd" tag.
  StreamOffset start;
  /// For Accepted: one past the last byte of the end-of-track event.
  StreamOffset end;
  /// For Rejected and Accepted: where the next evaluation scans from (for
  /// Accepted, `end`).
  StreamOffset resume;
  /// For Rejected: the offset that decided it (the format field, the header
  /// before the missing track, the surplus track tag, the header before any
  /// end of track), kNotFound where that is the input's end.
  StreamOffset at;
  RejectReason reason;  // for Rejected
  int tracks_found;     // for MissingTrack: the track tags found
};

#endif  // SMFCARVE_SCAN_OUTCOME_H_
