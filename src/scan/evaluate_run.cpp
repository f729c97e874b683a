#include "scan/evaluate_run.h"

#include "scan/evaluate_walk.h"
#include "scan/line_aligned.h"

// Not inlined into the scan: there, the cursor would be kept on the stack
// for want of registers.
__attribute__((noinline)) SMFCARVE_LINE_ALIGNED CandidateKind
evaluate_candidates(TagStream* tags, StreamOffset* position,
                    void (*accepted)(void* context, StreamOffset start,
                                     StreamOffset end),
                    void* context) {
  TagCursor cursor;
  cursor.tags = tags;
  cursor_take(&cursor);
  // By its start: without threads every slice is read into the same one.
  const StreamOffset first = tags->current->start;
  StreamOffset at = *position;
  CandidateKind kind;
  do {
    // Within the slice first, where the walk needs no call and so runs on
    // registers alone, candidate after candidate; then by the walk that
    // loads slices, from where the first ran out of tags when it found no
    // candidate, or from where it began when the candidate needs the tags
    // after the slice.
    //
    // `tag` is the next candidate where the last evaluation stopped on it;
    // at kNotFound the walk goes to it.
    Tag tag = {kNotFound, TagKind::Header};
    for (;;) {
      const TagHit* from = cursor.at;
      if (tag.offset == kNotFound &&
          cursor_to_candidate<false>(&cursor, at, &tag) != TagPeek::Found) {
        break;
      }
      Tag next = {kNotFound, TagKind::Header};
      const CandidateOutcome outcome =
          evaluate_at_candidate<false>(&cursor, tag, &next);
      if (outcome.kind == CandidateKind::SliceUsedUp) {
        cursor.at = from;
        break;
      }
      at = outcome.resume;
      tag = next;
      if (outcome.kind == CandidateKind::Accepted) {
        cursor_give_back(&cursor);
        accepted(context, outcome.start, outcome.end);
      }
    }
    const CandidateOutcome outcome = evaluate_from<true>(&cursor, at);
    kind = outcome.kind;
    if (kind != CandidateKind::Accepted && kind != CandidateKind::Rejected) {
      break;
    }
    if (kind == CandidateKind::Accepted) {
      cursor_give_back(&cursor);
      accepted(context, outcome.start, outcome.end);
      kind = CandidateKind::Rejected;
    }
    at = outcome.resume;
  } while (tags->current->start == first);
  cursor_give_back(&cursor);
  *position = at;
  return kind;
}
