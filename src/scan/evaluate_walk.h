// The evaluation's walk over the tags, inline: for the evaluation of one
// candidate and for the runs that evaluate many in one go, with the
// stream's cursor in registers throughout.
#ifndef SMFCARVE_SCAN_EVALUATE_WALK_H_
#define SMFCARVE_SCAN_EVALUATE_WALK_H_

#include "scan/outcome.h"
#include "scan/tag_stream.h"

static inline CandidateOutcome unfinished(CandidateKind kind) {
  CandidateOutcome result = {kind, 0, 0, 0, 0, RejectReason::Header, 0};
  return result;
}

// Where the tags ran out: past the slice in a walk over one slice, and
// a failed read in a walk that loads slices.
template <bool kRefills>
static inline CandidateOutcome tags_ran_out() {
  return unfinished(kRefills ? CandidateKind::ReadFailed
                             : CandidateKind::SliceUsedUp);
}

static inline CandidateOutcome rejected(StreamOffset start, StreamOffset resume,
                                        RejectReason reason, StreamOffset at,
                                        int tracks_found = 0) {
  CandidateOutcome result = {
      CandidateKind::Rejected, start, 0, resume, at, reason, tracks_found};
  return result;
}

// The stream's cursor, held in locals while an evaluation walks the tags:
// the walk then runs on registers, and the stream hears of it when a
// slice is used up and at the end.
struct TagCursor {
  TagStream* tags;  // null in a walk over one slice's tags
  const TagHit* at;
  const TagHit* end;      // the slice's hits end
  StreamOffset base;      // input offset of the slice's start
  StreamOffset data_end;  // and of the end of the bytes read for it
};

static inline void cursor_slice(TagCursor* cursor, const SliceIndex* slice,
                                size_t hit) {
  cursor->at = slice->hits + hit;
  cursor->end = slice->hits + slice->hit_count;
  cursor->base = slice->start;
  cursor->data_end = slice->data_end;
}

static inline void cursor_take(TagCursor* cursor) {
  cursor_slice(cursor, cursor->tags->current, cursor->tags->next_hit);
}

static inline void cursor_give_back(TagCursor* cursor) {
  cursor->tags->next_hit =
      static_cast<size_t>(cursor->at - cursor->tags->current->hits);
}

// A walk over the tags of `slice` alone, from its hit number `hit`: past
// them it reads Failed, whether or not the input ends there.
static inline TagCursor cursor_over_slice(const SliceIndex* slice, size_t hit) {
  TagCursor cursor;
  cursor.tags = nullptr;
  cursor_slice(&cursor, slice, hit);
  return cursor;
}

// Sets `*tag` to the tag at the cursor; see tag_stream_peek. With
// kRefills false, the walk keeps to the slice it is in and reads Failed
// past its tags: then nothing in the walk calls out, and the compiler
// keeps it all in registers.
template <bool kRefills>
static inline TagPeek cursor_peek(TagCursor* cursor, Tag* tag) {
  if (cursor->at == cursor->end) {
    if (!kRefills) return TagPeek::Failed;
    cursor_give_back(cursor);
    TagPeek refilled = tag_stream_refill(cursor->tags);
    cursor_take(cursor);
    if (refilled != TagPeek::Found) return refilled;
  }
  tag->offset = cursor->base + cursor->at->offset;
  tag->kind = cursor->at->kind;
  return TagPeek::Found;
}

static inline void cursor_advance(TagCursor* cursor) { ++cursor->at; }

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
static inline TagPeek cursor_to_candidate(TagCursor* cursor,
                                          StreamOffset position, Tag* tag) {
  TagPeek peek;
  while ((peek = cursor_peek<kRefills>(cursor, tag)) == TagPeek::Found) {
    if (tag->kind == TagKind::Header && tag->offset >= position) break;
    cursor_advance(cursor);
  }
  return peek;
}

// The outcome for the candidate at the cursor, the header `tag`. Where the
// walk stops on the next candidate, the first header at or after the
// outcome's resume position (a header that ends a search is one), sets
// `*next` to it, and otherwise leaves `*next` as it is.
template <bool kRefills>
static inline __attribute__((always_inline)) CandidateOutcome
evaluate_at_candidate(TagCursor* cursor, Tag tag, Tag* next) {
  TagPeek peek;
  StreamOffset start = tag.offset;

  // Its format and track count, from the 12 bytes from its tag on: fewer
  // than that before the input ends, and no header follows it whose fields
  // could be read either.
  if (start + 12 > cursor->data_end) {
    // Once a run: a walk over one slice leaves it to the walk that loads
    // slices, which keeps the one-slice walk's loop tight.
    if (!kRefills) return tags_ran_out<false>();
    cursor_advance(cursor);
    return rejected(start, start + 12, RejectReason::Cut, kNotFound);
  }
  const unsigned format = cursor->at->format;
  const int declared = static_cast<int16_t>(cursor->at->tracks);
  int track_count = declared;
  cursor_advance(cursor);
  bool acceptable =
      (format == 1 && track_count > 0) || (format == 0 && track_count == 1);
  if (__builtin_expect(!acceptable, 0)) {
    return rejected(start, start + 12, RejectReason::Header, start + 8);
  }

  // The declared tracks, in the order their tags are found. A header
  // before the expected track (from p + 4 on: one at p cannot be followed
  // by a track before p + 4) rejects, as does the input ending first.
  StreamOffset p = start + 12;
  for (; track_count > 0; --track_count) {
    StreamOffset track = kNotFound;
    while ((peek = cursor_peek<kRefills>(cursor, &tag)) == TagPeek::Found) {
      if (tag.kind == TagKind::Track && tag.offset >= p) {
        track = tag.offset;
        cursor_advance(cursor);
        break;
      }
      if (tag.kind == TagKind::Header && tag.offset >= p + 4) break;
      cursor_advance(cursor);
    }
    if (peek == TagPeek::Failed) return tags_ran_out<kRefills>();
    if (track == kNotFound) {
      StreamOffset at = kNotFound;
      if (peek == TagPeek::Found) {
        *next = tag;
        at = tag.offset;
      }
      return rejected(start, p + 4, RejectReason::MissingTrack, at,
                      declared - track_count);
    }
    p = track + 4;
  }

  // Past the last track's length field: the end is the first end of track
  // from q, and neither a further track tag (more tracks than declared)
  // nor a header may come before it; after it, only a track tag before the
  // next header (or the input's end) rejects.
  StreamOffset q = p + 4;
  StreamOffset end_of_track = kNotFound;
  while ((peek = cursor_peek<kRefills>(cursor, &tag)) == TagPeek::Found) {
    if (tag.offset >= q) {
      if (tag.kind == TagKind::Header) break;
      if (tag.kind == TagKind::Track) {
        cursor_advance(cursor);
        return rejected(start, q, RejectReason::SurplusTrack, tag.offset);
      }
      if (end_of_track == kNotFound) end_of_track = tag.offset;
    }
    cursor_advance(cursor);
  }
  if (peek == TagPeek::Failed) return tags_ran_out<kRefills>();
  // A header after an end of track begins 3 bytes or more past it.
  StreamOffset header = kNotFound;
  if (peek == TagPeek::Found) {
    *next = tag;
    header = tag.offset;
  }
  if (end_of_track == kNotFound) {
    return rejected(start, q, RejectReason::NoEnd, header);
  }
  CandidateOutcome accepted = {
      CandidateKind::Accepted, start, end_of_track + 3, end_of_track + 3, 0,
      RejectReason::Header,    0};
  return accepted;
}

template <bool kRefills>
static inline __attribute__((always_inline)) CandidateOutcome evaluate_from(
    TagCursor* cursor, StreamOffset position) {
  Tag tag;
  TagPeek peek = cursor_to_candidate<kRefills>(cursor, position, &tag);
  if (peek == TagPeek::End) return unfinished(CandidateKind::NoCandidate);
  if (peek == TagPeek::Failed) return tags_ran_out<kRefills>();
  Tag next;
  return evaluate_at_candidate<kRefills>(cursor, tag, &next);
}

#endif  // SMFCARVE_SCAN_EVALUATE_WALK_H_
