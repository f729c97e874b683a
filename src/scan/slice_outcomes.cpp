#include "scan/slice_outcomes.h"

#include <cstring>

#include "scan/evaluate_walk.h"
#include "scan/line_aligned.h"

// Runs of candidates worked out per slice, from its first headers on. The
// scan enters a slice at the first header after the last evaluation that
// began before it, nearly always one of the first few; where runs are
// interleaved (a flood of headers 14 bytes apart evaluates every other
// one) a run from each of the first few covers the ways in. Each run
// takes at most one pass over the slice's tags.
static const size_t kEntryRuns = 4;

SMFCARVE_LINE_ALIGNED void work_out_slice_outcomes(SliceIndex* slice) {
  const size_t count = slice->hit_count;
  const StreamOffset start = slice->start;
  const TagHit* hits = slice->hits;
  unsigned char* states = slice->header_states;
  HeaderOutcome* outcomes = slice->outcomes;
  memset(states, kHeaderUnknown, count);
  size_t entries = 0;
  for (size_t entry = 0; entry < count && entries < kEntryRuns; ++entry) {
    if (hits[entry].kind != TagKind::Header) continue;
    ++entries;
    if (states[entry] != kHeaderUnknown) continue;
    // The cursor on the entry's header: the candidates of the run follow
    // as the scan would find them, each the first header at or after the
    // previous one's resume position.
    TagCursor cursor = cursor_over_slice(slice, entry);
    Tag tag = {start + hits[entry].offset, TagKind::Header};
    HeaderOutcome* previous = nullptr;
    for (;;) {
      // The hit of the header at hand.
      const size_t header = static_cast<size_t>(cursor.at - hits);
      if (previous) previous->link = static_cast<int32_t>(header);
      if (states[header] != kHeaderUnknown) break;  // met an earlier run
      Tag next = {kNotFound, TagKind::Header};
      CandidateOutcome outcome =
          evaluate_at_candidate<false>(&cursor, tag, &next);
      if (outcome.kind == CandidateKind::SliceUsedUp) {
        // It needs the tags after the slice.
        states[header] = kHeaderUnfinished;
        break;
      }
      HeaderOutcome& out = outcomes[header];
      states[header] = outcome.kind == CandidateKind::Accepted
                           ? kHeaderAccepted
                           : kHeaderRejected;
      out.link = -1;
      out.resume = static_cast<uint32_t>(outcome.resume - start);
      previous = &out;
      if (next.offset != kNotFound) {
        tag = next;
      } else if (cursor_to_candidate<false>(&cursor, outcome.resume, &tag) !=
                 TagPeek::Found) {
        break;  // no header of the slice at or after it
      }
    }
  }
  // A candidate's successor comes after it, so from the last hit back
  // each successor's shortcut is known when it is needed.
  // The links turn into shortcuts in place.
  for (size_t header = count; header-- > 0;) {
    HeaderOutcome& out = outcomes[header];
    const unsigned char state = states[header];
    if (state == kHeaderUnfinished) {
      out.link = static_cast<int32_t>(header);
    } else if (state != kHeaderUnknown) {
      int32_t next = out.link;
      // Never through a header that was not worked out: the scan goes on
      // from the resume position and evaluates that one itself.
      if (next >= 0 && states[next] == kHeaderUnknown) next = -1;
      out.link = state == kHeaderAccepted || next < 0
                     ? static_cast<int32_t>(header)
                     : outcomes[next].link;
    }
  }
  slice->worked_out = true;
}
