#include "scan/evaluate.h"

#include "scan/evaluate_walk.h"

CandidateOutcome evaluate_candidate(TagStream* tags, StreamOffset position) {
  Walk walk;
  walk.tags = tags;
  walk_take(&walk);
  CandidateOutcome outcome = evaluate_walking<true>(&walk, position);
  walk_give_back(&walk);
  return outcome;
}

// Not inlined into the scan: there, the cursor would be kept on the stack
// for want of registers.
__attribute__((noinline)) SMFCARVE_LINE_ALIGNED CandidateKind
evaluate_candidates(TagStream* tags, StreamOffset* position,
                    void (*accepted)(void* context, StreamOffset start,
                                     StreamOffset end),
                    void* context) {
  Walk walk;
  walk.tags = tags;
  walk_take(&walk);
  // By its start: without threads every slice is read into the same one.
  const StreamOffset first = tags->current->start;
  StreamOffset at = *position;
  CandidateKind kind;
  do {
    // Within the slice first, where the walk needs no call and so runs on
    // registers alone, candidate after candidate; then by the walk that
    // loads slices, from where the first ran out of tags when it found no
    // candidate, or from where it began when the candidate needs the tags
    // after the slice (or meets the end of the input).
    //
    // `tag` is the next candidate where the last evaluation stopped on it;
    // at kNotFound the walk goes to it.
    Tag tag = {kNotFound, TagKind::Header};
    for (;;) {
      const TagHit* from = walk.at;
      if (tag.offset == kNotFound &&
          walk_to_candidate<false>(&walk, at, &tag) != TagPeek::Found) {
        break;
      }
      Tag next = {kNotFound, TagKind::Header};
      const CandidateOutcome outcome =
          evaluate_at_candidate<false>(&walk, tag, &next);
      if (outcome.kind == CandidateKind::EndOfData) {
        walk.at = from;
        break;
      }
      at = outcome.resume;
      tag = next;
      if (outcome.kind == CandidateKind::Accepted) {
        walk_give_back(&walk);
        accepted(context, outcome.start, outcome.end);
      }
    }
    const CandidateOutcome outcome = evaluate_walking<true>(&walk, at);
    kind = outcome.kind;
    if (kind == CandidateKind::EndOfData) break;
    if (kind == CandidateKind::Accepted) {
      walk_give_back(&walk);
      accepted(context, outcome.start, outcome.end);
      kind = CandidateKind::Rejected;
    }
    at = outcome.resume;
  } while (tags->current->start == first);
  walk_give_back(&walk);
  *position = at;
  return kind;
}
