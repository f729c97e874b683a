#include "candidate.h"

#include "candidate_walk.h"

uint32_t read_be_uint(const unsigned char* bytes, size_t n) {
  uint32_t value = 0;
  for (size_t i = 0; i < n; ++i) value = (value << 8) | bytes[i];
  return value;
}

CandidateOutcome evaluate_candidate(TagStream* tags, StreamOffset position) {
  Walk walk;
  walk.tags = tags;
  walk_take(&walk);
  CandidateOutcome outcome = evaluate_walking(&walk, position);
  walk_give_back(&walk);
  return outcome;
}

CandidateKind evaluate_candidates(TagStream* tags, StreamOffset* position,
                                  void (*accepted)(void* context,
                                                   StreamOffset start,
                                                   StreamOffset end),
                                  void* context) {
  Walk walk;
  walk.tags = tags;
  walk_take(&walk);
  const SliceIndex* first = tags->current;
  StreamOffset at = *position;
  CandidateKind kind;
  do {
    CandidateOutcome outcome = evaluate_walking(&walk, at);
    kind = outcome.kind;
    if (kind == CandidateKind::EndOfData) break;
    if (kind == CandidateKind::Accepted) {
      walk_give_back(&walk);
      accepted(context, outcome.start, outcome.end);
      kind = CandidateKind::Rejected;
    }
    at = outcome.resume;
  } while (tags->current == first);
  walk_give_back(&walk);
  *position = at;
  return kind;
}
