// The evaluation's walk over the tags, inline: for the evaluation of one
// candidate and for the runs that evaluate many in one go, with the
// stream's cursor in registers throughout.
#ifndef SMFCARVE_CANDIDATE_WALK_H_
#define SMFCARVE_CANDIDATE_WALK_H_

#include "scan/tags.h"
#include "scan/tag_stream.h"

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
  TagStream* tags;  // null in a walk over one slice's tags
  const TagHit* at;
  const TagHit* end;      // the slice's hits end
  StreamOffset base;      // input offset of the slice's start
  StreamOffset data_end;  // and of the end of the bytes read for it
};

static inline void walk_slice(Walk* walk, const SliceIndex* slice, size_t hit) {
  walk->at = slice->hits + hit;
  walk->end = slice->hits + slice->hit_count;
  walk->base = slice->start;
  walk->data_end = slice->data_end;
}

static inline void walk_take(Walk* walk) {
  walk_slice(walk, walk->tags->current, walk->tags->next_hit);
}

static inline void walk_give_back(Walk* walk) {
  walk->tags->next_hit =
      static_cast<size_t>(walk->at - walk->tags->current->hits);
}

// A walk over the tags of `slice` alone, from its hit number `hit`: past
// them it reads Failed, whether or not the input ends there.
static inline Walk walk_over_slice(const SliceIndex* slice, size_t hit) {
  Walk walk;
  walk.tags = nullptr;
  walk_slice(&walk, slice, hit);
  return walk;
}

// Sets `*tag` to the tag at the cursor; see tag_stream_peek. With
// kRefills false, the walk keeps to the slice it is in and reads Failed
// past its tags: then nothing in the walk calls out, and the compiler
// keeps it all in registers.
template <bool kRefills>
static inline TagPeek walk_peek(Walk* walk, Tag* tag) {
  if (walk->at == walk->end) {
    if (!kRefills) return TagPeek::Failed;
    walk_give_back(walk);
    TagPeek refilled = tag_stream_refill(walk->tags);
    walk_take(walk);
    if (refilled != TagPeek::Found) return refilled;
  }
  tag->offset = walk->base + walk->at->offset;
  tag->kind = walk->at->kind;
  return TagPeek::Found;
}

static inline void walk_advance(Walk* walk) { ++walk->at; }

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
template <bool kRefills>
static inline TagPeek walk_to_candidate(Walk* walk, StreamOffset position,
                                        Tag* tag) {
  TagPeek peek;
  while ((peek = walk_peek<kRefills>(walk, tag)) == TagPeek::Found) {
    if (tag->kind == TagKind::Header && tag->offset >= position) break;
    walk_advance(walk);
  }
  return peek;
}

// The outcome for the candidate at the cursor, the header `tag`. Where the
// walk stops on the next candidate, the first header at or after the
// outcome's resume position (a header that ends a search is one), sets
// `*next` to it, and otherwise leaves `*next` as it is.
template <bool kRefills>
static inline __attribute__((always_inline)) CandidateOutcome
evaluate_at_candidate(Walk* walk, Tag tag, Tag* next) {
  TagPeek peek;
  StreamOffset start = tag.offset;

  // Its format and track count, from the 12 bytes from its tag on: fewer
  // than that before the input ends, and the run ends here.
  if (start + 12 > walk->data_end) return end_of_data();
  const unsigned format = walk->at->format;
  int track_count = static_cast<int16_t>(walk->at->tracks);
  walk_advance(walk);
  bool acceptable =
      (format == 1 && track_count > 0) || (format == 0 && track_count == 1);
  if (__builtin_expect(!acceptable, 0)) return rejected(start + 12);

  // The declared tracks, in the order their tags are found. A header
  // before the expected track (from p + 4 on: one at p cannot be followed
  // by a track before p + 4) rejects, as does the input ending first.
  StreamOffset p = start + 12;
  for (; track_count > 0; --track_count) {
    StreamOffset track = kNotFound;
    while ((peek = walk_peek<kRefills>(walk, &tag)) == TagPeek::Found) {
      if (tag.kind == TagKind::Track && tag.offset >= p) {
        track = tag.offset;
        walk_advance(walk);
        break;
      }
      if (tag.kind == TagKind::Header && tag.offset >= p + 4) break;
      walk_advance(walk);
    }
    if (peek == TagPeek::Failed) return end_of_data();
    if (track == kNotFound) {
      if (peek == TagPeek::Found) *next = tag;
      return rejected(p + 4);
    }
    p = track + 4;
  }

  // Past the last track's length field: the end is the first end of track
  // from q, and neither a further track tag (more tracks than declared)
  // nor a header may come before it; after it, only a track tag before the
  // next header (or the input's end) rejects.
  StreamOffset q = p + 4;
  StreamOffset end_of_track = kNotFound;
  while ((peek = walk_peek<kRefills>(walk, &tag)) == TagPeek::Found) {
    if (tag.offset >= q) {
      if (tag.kind == TagKind::Header) break;
      if (tag.kind == TagKind::Track) {
        walk_advance(walk);
        return rejected(q);
      }
      if (end_of_track == kNotFound) end_of_track = tag.offset;
    }
    walk_advance(walk);
  }
  if (peek == TagPeek::Failed) return end_of_data();
  // A header after an end of track begins 3 bytes or more past it.
  if (peek == TagPeek::Found) *next = tag;
  if (end_of_track == kNotFound) return rejected(q);
  CandidateOutcome accepted = {CandidateKind::Accepted, start, end_of_track + 3,
                               end_of_track + 3};
  return accepted;
}

template <bool kRefills>
static inline __attribute__((always_inline)) CandidateOutcome evaluate_walking(
    Walk* walk, StreamOffset position) {
  Tag tag;
  if (walk_to_candidate<kRefills>(walk, position, &tag) != TagPeek::Found) {
    return end_of_data();
  }
  Tag next;
  return evaluate_at_candidate<kRefills>(walk, tag, &next);
}

#endif  // SMFCARVE_CANDIDATE_WALK_H_
