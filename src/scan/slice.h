// One slice of the input and the tags that begin in it: indexing it, and
// the block of memory its arrays live in.
#ifndef SMFCARVE_SCAN_SLICE_H_
#define SMFCARVE_SCAN_SLICE_H_

#include <cstddef>
#include <cstdint>

#include "base/offsets.h"
#include "input/input_file.h"
#include "scan/find_tags.h"

/// Bytes of input per slice, the unit of reading and indexing.
const size_t kDefaultSliceSize = 512 * 1024;

/// Bytes read past a slice's end: a header that begins at its last byte
/// needs 11 more for its format and track count, a tag 3 more.
const size_t kSliceOverlap = 11;

/// What the evaluation of one header of a slice comes to, worked out from
/// the slice's own tags ahead of the scan (scan.h). Offsets are from the
/// slice's start.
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

/// Finds the tags that begin in `slice->start` + [0, length) of `input`
/// and reads each header's fields. `slice->bytes` has room for `length` +
/// kSliceOverlap bytes, `slice->hits` for `slice->hit_room` >= 1 hits.
/// Where those run out first, the slice ends before the hit that found no
/// room: `slice->length` says where, and `data_end` and `last` are as if
/// `length` had been that. Sets every other field but the outcomes.
void index_slice(const InputFile* input, size_t length, SliceIndex* slice);

/// Hits a slice of `slice_size` bytes may hold at most.
size_t most_hits_in(size_t slice_size);

/// Bytes of the block that holds the arrays of one slice of `slice_size`
/// bytes with room for `hit_room` hits (see carve_slice), a multiple of 16.
size_t slice_block_size(size_t slice_size, size_t hit_room, bool with_bytes,
                        bool with_outcomes);

/// Points the arrays of `slice` into `block` (slice_block_size bytes,
/// aligned as malloc aligns), with room for `hit_room` hits: the bytes only
/// when the input is read rather than mapped, the outcomes only when they
/// are worked out. Clears every other field.
void carve_slice(SliceIndex* slice, unsigned char* block, size_t hit_room,
                 bool with_bytes, bool with_outcomes);

/// Returns the most bytes a slice of `input` holds: `slice_size`, or the
/// input's size when that is known and smaller (at least 1).
size_t slice_room(const InputFile* input, size_t slice_size);

/// Returns the length of the slice of `input` that starts at `start`.
size_t slice_length(const InputFile* input, size_t slice_size,
                    StreamOffset start);

#endif  // SMFCARVE_SCAN_SLICE_H_
