// The evaluation's walk over the tags, inline: for the evaluation of one
// candidate and for the runs that evaluate many in one go, with the
// stream's cursor in registers throughout.
#ifndef SMFCARVE_CANDIDATE_WALK_H_
#define SMFCARVE_CANDIDATE_WALK_H_

#include "common.h"
#include "tag_stream.h"

static CandidateOutcome end_of_data() {
  CandidateOutcome result = {CandidateKind::EndOfData, 0, 0, 0};
  return result;
}

static CandidateOutcome rejected(StreamOffset resume) {
  CandidateOutcome result = {CandidateKind::Rejected, 0, 0, resume};
  return result;
}

// The stream's cursor, held in locals while an evaluation walks the tags:
// the walk then runs on registers, and the stream hears of it when a
// slice is used up and at the end.
struct Walk {
  TagStream* tags;
  const TagHit* hits;
  size_t next;
  size_t count;
  size_t headers;  // headers of the slice before `next`
  StreamOffset base;
};

static inline void walk_take(Walk* walk) {
  const SliceIndex* slice = walk->tags->current;
  walk->hits = slice->hits;
  walk->count = slice->hit_count;
  walk->base = slice->start;
  walk->next = walk->tags->next_hit;
  walk->headers = walk->tags->next_header;
}

static inline void walk_give_back(Walk* walk) {
  walk->tags->next_hit = walk->next;
  walk->tags->next_header = walk->headers;
}

// Sets `*tag` to the tag at the cursor; see tag_stream_peek.
static inline TagPeek walk_peek(Walk* walk, Tag* tag) {
  if (walk->next >= walk->count) {
    walk_give_back(walk);
    TagPeek refilled = tag_stream_refill(walk->tags);
    walk_take(walk);
    if (refilled != TagPeek::Found) return refilled;
  }
  const TagHit& hit = walk->hits[walk->next];
  tag->offset = walk->base + hit.offset;
  tag->kind = hit.kind;
  return TagPeek::Found;
}

static inline void walk_advance(Walk* walk, const Tag& tag) {
  if (tag.kind == TagKind::Header) ++walk->headers;
  ++walk->next;
}

// The questions of one evaluation, in the order it asks them: the first
// header from the position; per declared track, the first track tag from
// p unless a header from p + 4 comes first; from q, the first end of track
// unless a track tag or a header comes first. Each is answered by walking
// the tags forward, and a tag passed over is one that no later question of
// this run asks about: questions of each kind are asked from non-decreasing
// offsets, and the walk stops, without taking it, at a header that a later
// question may need. So every search ends at the next header at the
// latest, and no tag is looked at twice.

// Moves the cursor to the candidate, the first header at or after
// `position`, and sets `*tag` to it; see tag_stream_peek.
static inline TagPeek walk_to_candidate(Walk* walk, StreamOffset position,
                                        Tag* tag) {
  TagPeek peek;
  while ((peek = walk_peek(walk, tag)) == TagPeek::Found) {
    if (tag->kind == TagKind::Header && tag->offset >= position) break;
    walk_advance(walk, *tag);
  }
  return peek;
}

// The outcome for the candidate at the cursor, the header `tag`.
static inline __attribute__((always_inline)) CandidateOutcome
evaluate_at_candidate(Walk* walk, Tag tag) {
  TagPeek peek;
  StreamOffset start = tag.offset;

  // Its format and track count, from the 12 bytes from its tag on: fewer
  // than that before the input ends, and the run ends here.
  const SliceIndex* slice = walk->tags->current;
  if (start + 12 > slice->data_end) return end_of_data();
  uint32_t fields = slice->header_fields[walk->headers];
  uint16_t format = static_cast<uint16_t>(fields >> 16);
  int16_t track_count = static_cast<int16_t>(fields & 0xFFFF);
  walk_advance(walk, tag);
  bool acceptable =
      (format == 0 && track_count == 1) || (format == 1 && track_count > 0);
  if (!acceptable) return rejected(start + 12);

  // The declared tracks, in the order their tags are found. A header
  // before the expected track (from p + 4 on: one at p cannot be followed
  // by a track before p + 4) rejects, as does the input ending first.
  StreamOffset p = start + 12;
  for (; track_count > 0; --track_count) {
    StreamOffset track = kNotFound;
    while ((peek = walk_peek(walk, &tag)) == TagPeek::Found) {
      if (tag.kind == TagKind::Track && tag.offset >= p) {
        track = tag.offset;
        walk_advance(walk, tag);
        break;
      }
      if (tag.kind == TagKind::Header && tag.offset >= p + 4) break;
      walk_advance(walk, tag);
    }
    if (peek == TagPeek::Failed) return end_of_data();
    if (track == kNotFound) return rejected(p + 4);
    p = track + 4;
  }

  // Past the last track's length field: the end is the first end of track
  // from q, and neither a further track tag (more tracks than declared)
  // nor a header may come before it; after it, only a track tag before the
  // next header (or the input's end) rejects.
  StreamOffset q = p + 4;
  StreamOffset end_of_track = kNotFound;
  while ((peek = walk_peek(walk, &tag)) == TagPeek::Found) {
    if (tag.offset >= q) {
      if (tag.kind == TagKind::Header) break;
      if (tag.kind == TagKind::Track) {
        walk_advance(walk, tag);
        return rejected(q);
      }
      if (end_of_track == kNotFound) end_of_track = tag.offset;
    }
    walk_advance(walk, tag);
  }
  if (peek == TagPeek::Failed) return end_of_data();
  if (end_of_track == kNotFound) return rejected(q);
  CandidateOutcome accepted = {CandidateKind::Accepted, start, end_of_track + 3,
                               end_of_track + 3};
  return accepted;
}

static inline __attribute__((always_inline)) CandidateOutcome evaluate_walking(
    Walk* walk, StreamOffset position) {
  Tag tag;
  if (walk_to_candidate(walk, position, &tag) != TagPeek::Found) {
    return end_of_data();
  }
  return evaluate_at_candidate(walk, tag);
}

#endif  // SMFCARVE_CANDIDATE_WALK_H_
