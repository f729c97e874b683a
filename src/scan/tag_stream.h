// The positions of the three tags ("MThd", "MTrk", FF 2F 00) in input
// order, found slice by slice in one forward pass over the input. The
// evaluation reads them through a single cursor that never moves back, so
// only the slices between the cursor and the indexing ahead of it are
// held, whatever the input's size.
#ifndef SMFCARVE_TAG_STREAM_H_
#define SMFCARVE_TAG_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "scan/tags.h"
#include "input/input_file.h"
#include "scan/find_tags.h"

/// Bytes of input per slice, the unit of reading and indexing.
const size_t kDefaultSliceSize = 512 * 1024;

/// Mapped bytes let go of at once behind the scan and behind the writer.
const StreamOffset kMappedReleaseBatch = 16 * 1024 * 1024;

/// How far ahead of the slice being indexed an input read rather than
/// mapped is asked for, and in steps of how much: past the slices the
/// threads index ahead.
const StreamOffset kReadAheadWindow = 32 * 1024 * 1024;
const StreamOffset kReadAheadStep = 8 * 1024 * 1024;

/// Bytes read past a slice's end: a header that begins at its last byte
/// needs 11 more for its format and track count, a tag 3 more.
const size_t kSliceOverlap = 11;

/// One tag: where it begins and which it is.
struct Tag {
  StreamOffset offset;
  TagKind kind;
};

/// What the evaluation of one header of a slice comes to, worked out from
/// the slice's own tags ahead of the scan (slice_outcomes.h). Offsets are
/// from the slice's start.
enum HeaderState : unsigned char {
  kHeaderUnknown,     // not worked out
  kHeaderUnfinished,  // needs tags past the slice: evaluated in the scan
  kHeaderRejected,
  kHeaderAccepted,  // its extent ends at its resume position
};
struct HeaderOutcome {
  uint32_t resume;  // Rejected or Accepted: where the next evaluation scans
                    // from
  int32_t link;     // while worked out: the hit of the next candidate's
                    // header (-1: none here); then that of the first header
                    // from this one on along the candidates that is
                    // accepted, unfinished or the last of the slice's
};

/// One slice of the input and the tags that begin in it.
struct alignas(64) SliceIndex {
  StreamOffset start;     // input offset of the slice's first byte
  StreamOffset data_end;  // input offset where the bytes read end
  bool last;              // the input ends within this slice
  bool failed;            // reading it failed or came up short
  unsigned char* bytes;   // the bytes read: slice size + kSliceOverlap
  TagHit* hits;           // offsets from `start`, ascending
  size_t hit_count;
  size_t hit_room;  // hits has room for this many
  size_t length;    // the tags that begin in start + [0, length) are in hits
  bool worked_out;  // the outcomes below are filled in
  unsigned char* header_states;  // per hit: a HeaderState, for headers
  HeaderOutcome* outcomes;       // per hit, for headers
};

/// Called by the indexing threads on each slice that was read whole,
/// right after indexing it.
typedef void (*SliceIndexed)(SliceIndex* slice);

struct TagStreamSettings {
  size_t slice_size;            // at least 1, and below 2^31
  unsigned threads;             // threads indexing ahead; 0: indexed on demand
  SliceIndexed after_indexing;  // null: nothing more
  size_t slot_hits;  // hits a thread's slice holds at most; 0: a default
  bool impatient;    // the evaluation indexes every slice a thread has not
                     // finished when it is needed
};

struct TagWorkers;

struct TagStream {
  const InputFile* input;
  size_t slice_size;
  SliceIndex* current;        // the slice the cursor is in
  SliceIndex own_slice;       // the slice the evaluation indexes itself
  unsigned char* own_memory;  // its arrays
  size_t own_memory_size;
  StreamOffset next_start;  // input offset of the next slice to index
  size_t next_hit;          // the cursor: index into current->hits
  bool ended;               // no tags after the cursor
  bool failed;              // a read failed; nothing after it is known
  TagWorkers* workers;      // null without threads
  SliceIndexed after_indexing;
  uint64_t bytes_read;                // bytes of the slices taken so far
  StreamOffset released_to;           // mapped pages before this are let go
  bool (*stop_asked)(void* context);  // see tag_stream_stop_when
  void* stop_context;
};

/// Prepares `tags` to deliver the tags of `input` from offset 0. Returns
/// false when the memory for the slices cannot be had.
bool tag_stream_open(TagStream* tags, const InputFile* input,
                     const TagStreamSettings& settings);

/// Makes the stream ask `asked(context)` before each further slice it
/// moves to, and end there, as if the input ended, once that returns true:
/// for a caller that needs no more tags, however long the input goes on
/// without one. `asked` may be called from the thread reading the tags.
void tag_stream_stop_when(TagStream* tags, bool (*asked)(void* context),
                          void* context);

/// Stops the threads and releases the slices.
void tag_stream_close(TagStream* tags);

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

/// Finds the tags that begin in `slice->start` + [0, length) of `input`
/// and reads each header's fields. `slice->bytes` has room for `length` +
/// kSliceOverlap bytes, `slice->hits` for `slice->hit_room` >= 1 hits.
/// Where those run out first, the slice ends before the hit that found no
/// room: `slice->length` says where, and `data_end` and `last` are as if
/// `length` had been that. Sets every other field but the outcomes.
void index_slice(const InputFile* input, size_t length, SliceIndex* slice);

#endif  // SMFCARVE_TAG_STREAM_H_
