#include "scan/slice.h"

#include <cstring>

#include "platform/map.h"

// What finding the tags of one slice needs, through the guard that turns
// a page lost under the mapping into a failure.
struct SliceScan {
  const unsigned char* bytes;
  size_t held;
  size_t scan_end;
  SliceIndex* slice;
  size_t stopped_at;  // where finding stopped: scan_end unless out of room
};

static void find_slice_tags(void* context) {
  SliceScan* scan = static_cast<SliceScan*>(context);
  SliceIndex* slice = scan->slice;
  slice->hit_count = find_tags(scan->bytes, 0, scan->scan_end, scan->held,
                               slice->hits, slice->hit_room, &scan->stopped_at);
}

void index_slice(const InputFile* input, size_t length, SliceIndex* slice) {
  slice->hit_count = 0;
  slice->length = length;
  slice->worked_out = false;
  slice->failed = false;
  size_t wanted = length + kSliceOverlap;
  if (input->size >= 0) {
    StreamOffset left = input->size - slice->start;
    if (left < static_cast<StreamOffset>(wanted)) {
      wanted = left > 0 ? static_cast<size_t>(left) : 0;
    }
  }
  SliceScan scan = {nullptr, wanted, 0, slice, 0};
  if (input->map) {
    scan.bytes = input->map + slice->start;
  } else {
    int64_t got = wanted == 0 ? 0
                              : input_file_read_at(input, slice->start,
                                                   slice->bytes, wanted);
    if (got < 0) {
      slice->failed = true;
      slice->last = true;
      slice->data_end = slice->start;
      return;
    }
    scan.bytes = slice->bytes;
    scan.held = static_cast<size_t>(got);
  }
  slice->data_end = slice->start + static_cast<StreamOffset>(scan.held);
  slice->last = scan.held <= length;
  scan.scan_end = scan.held < length ? scan.held : length;
  if (!input->map) {
    find_slice_tags(&scan);
  } else if (!file_map_guarded(find_slice_tags, &scan)) {
    // Pages lost to a cut fault where they are touched, and the guard
    // turns that into a failure. Loading them first, to find a cut before
    // touching them, would take the page-table lock once per page rather
    // than once per 16 pages a fault maps (bench/README.md).
    slice->failed = true;
    slice->last = true;
    slice->hit_count = 0;
    return;
  }
  if (scan.stopped_at < scan.scan_end) {
    // Out of room for hits: the slice ends where they did, with the bytes
    // a slice ending there would hold, and the next one begins there.
    slice->length = scan.stopped_at;
    slice->last = false;
    size_t held = scan.stopped_at + kSliceOverlap;
    if (held < scan.held) {
      slice->data_end = slice->start + static_cast<StreamOffset>(held);
    }
    return;
  }
  // A cut inside the last page of a mapping reads as zeros there rather
  // than failing, and a file cut and grown back as zeros where it was cut,
  // whether mapped or read: the file's change tells, once the scan ends.
  if (slice->last && input->size >= 0 && !input_file_unchanged(input)) {
    slice->failed = true;
    slice->hit_count = 0;
  }
}

size_t most_hits_in(size_t slice_size) { return slice_size / 3 + 2; }

size_t slice_block_size(size_t slice_size, size_t hit_room, bool with_bytes,
                        bool with_outcomes) {
  size_t size = hit_room * sizeof(TagHit);
  if (with_outcomes) size += hit_room * (sizeof(HeaderOutcome) + 1);
  if (with_bytes) size += slice_size + kSliceOverlap;
  return (size + 15) / 16 * 16;
}

void carve_slice(SliceIndex* slice, unsigned char* block, size_t hit_room,
                 bool with_bytes, bool with_outcomes) {
  memset(slice, 0, sizeof *slice);
  slice->hit_room = hit_room;
  // Widest alignment first; every size keeps the next array aligned.
  if (with_outcomes) {
    slice->outcomes = reinterpret_cast<HeaderOutcome*>(block);
    block += hit_room * sizeof(HeaderOutcome);
  }
  slice->hits = reinterpret_cast<TagHit*>(block);
  block += hit_room * sizeof(TagHit);
  if (with_outcomes) {
    slice->header_states = block;
    block += hit_room;
  }
  if (with_bytes) slice->bytes = block;
}

size_t slice_room(const InputFile* input, size_t slice_size) {
  if (input->size >= 0 && input->size < static_cast<StreamOffset>(slice_size)) {
    return input->size > 0 ? static_cast<size_t>(input->size) : 1;
  }
  return slice_size;
}

size_t slice_length(const InputFile* input, size_t slice_size,
                    StreamOffset start) {
  if (input->size >= 0 &&
      input->size - start < static_cast<StreamOffset>(slice_size)) {
    return static_cast<size_t>(input->size - start);
  }
  return slice_size;
}
