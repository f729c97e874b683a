#include "scan/scan_extents.h"

#include "scan/evaluate.h"
#include "scan/evaluate_run.h"

static StreamOffset hit_offset(const SliceIndex* slice, size_t hit) {
  return slice->start + slice->hits[hit].offset;
}

// Follows the candidates worked out from the header at hit `header` of the
// current slice to the first accepted one, reporting its extent, or to
// where they leave what was worked out, and returns where the scan goes
// on.
static StreamOffset follow_run(const SliceIndex* slice, size_t header,
                               const ScanObserver& observer) {
  const size_t stop = static_cast<size_t>(slice->outcomes[header].link);
  const unsigned char state = slice->header_states[stop];
  if (state == kHeaderUnfinished) return hit_offset(slice, stop);
  const StreamOffset resume = slice->start + slice->outcomes[stop].resume;
  if (state == kHeaderAccepted) {
    observer.accepted(observer.context, hit_offset(slice, stop), resume);
  }
  return resume;
}

// Reports one evaluation's outcome; false once the run has ended.
static bool report_outcome(TagStream* tags, CandidateOutcome outcome,
                           const ScanObserver& observer) {
  switch (outcome.kind) {
    case CandidateKind::Accepted:
      observer.accepted(observer.context, outcome.start, outcome.end);
      return true;
    case CandidateKind::Rejected:
      if (observer.rejected) {
        // Decided by the input's end: the stream is in its last slice.
        if (outcome.at == kNotFound) outcome.at = tags->current->data_end;
        observer.rejected(observer.context, outcome);
      }
      return true;
    case CandidateKind::NoCandidate:
    case CandidateKind::ReadFailed:
    case CandidateKind::SliceUsedUp:
      break;
  }
  return false;
}

static ScanEnd scan_end(CandidateKind kind) {
  return kind == CandidateKind::ReadFailed ? ScanEnd::ReadFailed
                                           : ScanEnd::Complete;
}

ScanEnd scan_extents(TagStream* tags, const ScanObserver& observer) {
  // The shortcuts skip rejections: they are for an observer that does not
  // want them.
  const bool worked_out_ahead =
      tag_stream_works_out_ahead(tags) && !observer.rejected;
  const bool in_runs = !tag_stream_works_out_ahead(tags) && !observer.rejected;
  StreamOffset position = tags->origin;
  StreamOffset reported_at = -1;
  for (;;) {
    bool followed = false;
    if (worked_out_ahead) {
      size_t header;
      if (tag_stream_seek_header(tags, position, &header) == TagPeek::Found) {
        const SliceIndex* slice = tags->current;
        if (slice->worked_out &&
            (slice->header_states[header] == kHeaderRejected ||
             slice->header_states[header] == kHeaderAccepted)) {
          position = follow_run(slice, header, observer);
          followed = true;
        }
      }
    }
    if (in_runs) {
      // Nothing is worked out ahead: the candidates of a slice in one go.
      const CandidateKind kind = evaluate_candidates(
          tags, &position, observer.accepted, observer.context);
      if (kind != CandidateKind::Rejected) return scan_end(kind);
    } else if (!followed) {
      // Also where the seek found the end or a failure: the evaluation
      // meets it again and ends the run.
      const CandidateOutcome outcome = evaluate_candidate(tags, position);
      if (!report_outcome(tags, outcome, observer)) {
        return scan_end(outcome.kind);
      }
      position = outcome.resume;
    }
    // Once per slice: floods bring millions of rejections.
    if (observer.moved_on && tags->next_start != reported_at) {
      reported_at = tags->next_start;
      observer.moved_on(observer.context, position);
    }
  }
}
