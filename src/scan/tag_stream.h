// The positions of the three tags ("MThd", "MTrk", FF 2F 00) in input
// order, found slice by slice in one forward pass over the input. The
// evaluation reads them through a single cursor that never moves back, so
// only the slices between the cursor and the indexing ahead of it are
// held, whatever the input's size.
#ifndef SMFCARVE_SCAN_TAG_STREAM_H_
#define SMFCARVE_SCAN_TAG_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "base/offsets.h"
#include "input/input_file.h"
#include "scan/find_tags.h"
#include "scan/slice.h"
#include "scan/slice_workers.h"

/// One tag: where it begins and which it is.
struct Tag {
  StreamOffset offset;
  TagKind kind;
};

struct TagStreamSettings {
  size_t slice_size;            // at least 1, and below 2^31
  unsigned threads;             // threads indexing ahead; 0: indexed on demand
  SliceIndexed after_indexing;  // what the threads do with each slice they
                                // index; null: nothing more
  size_t slot_hits;  // hits a thread's slice holds at most; 0: a default
  bool impatient;    // the evaluation indexes every slice a thread has not
                     // finished when it is needed
};

/// What the stream tells its reader, and asks it, as it moves from slice
/// to slice; either function may be null. Both are called from the thread
/// reading the tags.
struct TagStreamObserver {
  void* context;
  /// Asked before each further slice: true ends the stream there, as if
  /// the input ended, for a reader that needs no more tags however long
  /// the input goes on without one.
  bool (*stop)(void* context);
  /// The stream has read the input up to `position` (once per slice).
  void (*reached)(void* context, StreamOffset position);
};

// The order of the fields is part of the evaluation's speed: with the
// cursor's fields put first, the code made over them runs floods of
// headers on one core slower (bench/README.md).
struct TagStream {
  const InputFile* input;
  size_t slice_size;
  SliceIndex* current;        // the slice the cursor is in
  SliceIndex own_slice;       // the slice the evaluation indexes itself
  unsigned char* own_memory;  // its arrays
  uint64_t bytes_read;        // bytes of the slices taken so far
  StreamOffset next_start;    // input offset of the next slice to index
  size_t next_hit;            // the cursor: index into current->hits
  bool ended;                 // no tags after the cursor
  bool failed;                // a read failed; nothing after it is known
  bool works_out_ahead;       // the slices taken may hold worked-out outcomes
  SliceWorkers* workers;      // null without threads
  StreamOffset released_to;   // mapped pages before this are let go
  TagStreamObserver observer;
  StreamOffset origin;  // where the first slice starts
};

/// Prepares `tags` to deliver the tags of `input` from `origin` (at most
/// the input's size) on, with no observer; the threads index no slice that
/// starts at or past `index_to` (-1: none past the input's end): the
/// evaluation indexes those itself, as far as it needs them. Returns false
/// when the memory for the slices cannot be had.
bool tag_stream_open_at(TagStream* tags, const InputFile* input,
                        const TagStreamSettings& settings, StreamOffset origin,
                        StreamOffset index_to);

/// As tag_stream_open_at over the whole input, from offset 0.
inline bool tag_stream_open(TagStream* tags, const InputFile* input,
                            const TagStreamSettings& settings) {
  return tag_stream_open_at(tags, input, settings, 0, -1);
}

/// Makes `observer` the stream's observer from the next slice on.
void tag_stream_observe(TagStream* tags, const TagStreamObserver& observer);

/// Stops the threads and releases the slices.
void tag_stream_close(TagStream* tags,
                      BlocksAtClose at_close = BlocksAtClose::GiveBack);

/// Whether the slices may come with outcomes worked out by the threads
/// (SliceIndex::worked_out says whether one did).
inline bool tag_stream_works_out_ahead(const TagStream* tags) {
  return tags->works_out_ahead;
}

enum class TagPeek { Found, End, Failed };

/// Moves the cursor to the next slice that holds a tag, once the current
/// one is used up. Returns Found when there is one; see tag_stream_peek.
TagPeek tag_stream_refill(TagStream* tags);

/// Sets `*tag` to the tag at the cursor, leaving the cursor there. End:
/// no tags remain; Failed: reading the input failed before the next tag
/// was known (and stays so).
inline TagPeek tag_stream_peek(TagStream* tags, Tag* tag) {
  if (tags->next_hit >= tags->current->hit_count) {
    TagPeek refilled = tag_stream_refill(tags);
    if (refilled != TagPeek::Found) return refilled;
  }
  const TagHit& hit = tags->current->hits[tags->next_hit];
  tag->offset = tags->current->start + hit.offset;
  tag->kind = hit.kind;
  return TagPeek::Found;
}

/// Moves the cursor past the tag that tag_stream_peek returned.
inline void tag_stream_advance(TagStream* tags) { ++tags->next_hit; }

/// Moves the cursor forward to the first header at or after `position`,
/// loading slices as needed, and sets `*header` to its number among the
/// current slice's hits. The cursor must not be past that header.
TagPeek tag_stream_seek_header(TagStream* tags, StreamOffset position,
                               size_t* header);

#endif  // SMFCARVE_SCAN_TAG_STREAM_H_
