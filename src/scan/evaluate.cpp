#include "scan/evaluate.h"

#include "scan/evaluate_walk.h"

CandidateOutcome evaluate_candidate(TagStream* tags, StreamOffset position) {
  TagCursor cursor;
  cursor.tags = tags;
  cursor_take(&cursor);
  CandidateOutcome outcome = evaluate_from<true>(&cursor, position);
  cursor_give_back(&cursor);
  return outcome;
}
