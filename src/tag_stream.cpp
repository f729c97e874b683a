#include "tag_stream.h"

#include <cstdlib>
#include <cstring>

#include "progress.h"

void index_slice(const InputFile* input, size_t length, SliceIndex* slice) {
  slice->hit_count = 0;
  slice->failed = false;
  size_t wanted = length + kSliceOverlap;
  if (input->size >= 0) {
    StreamOffset left = input->size - slice->start;
    if (left < static_cast<StreamOffset>(wanted)) {
      wanted = left > 0 ? static_cast<size_t>(left) : 0;
    }
  }
  int64_t got = wanted == 0 ? 0
                            : input_file_read_at(input, slice->start,
                                                 slice->bytes, wanted);
  if (got < 0) {
    slice->failed = true;
    slice->last = true;
    slice->data_end = slice->start;
    return;
  }
  size_t held = static_cast<size_t>(got);
  slice->data_end = slice->start + got;
  slice->last = held <= length;
  size_t scan_end = held < length ? held : length;
  size_t stopped_at = 0;
  slice->hit_count = find_tags(slice->bytes, 0, scan_end, held, slice->hits,
                               length / 3 + 2, &stopped_at);
  size_t headers = 0;
  for (size_t i = 0; i < slice->hit_count; ++i) {
    if (slice->hits[i].kind != TagKind::Header) continue;
    size_t at = slice->hits[i].offset;
    uint32_t fields = 0;
    if (at + 12 <= held) {
      const unsigned char* b = slice->bytes + at + 8;
      fields = (static_cast<uint32_t>(b[0]) << 24) |
               (static_cast<uint32_t>(b[1]) << 16) |
               (static_cast<uint32_t>(b[2]) << 8) | b[3];
    }
    slice->header_fields[headers++] = fields;
  }
}

// Allocates the buffers of one slice of `slice_size` bytes.
static bool allocate_slice(SliceIndex* slice, size_t slice_size) {
  memset(slice, 0, sizeof *slice);
  slice->bytes =
      static_cast<unsigned char*>(malloc(slice_size + kSliceOverlap));
  slice->hits =
      static_cast<TagHit*>(malloc((slice_size / 3 + 2) * sizeof(TagHit)));
  slice->header_fields =
      static_cast<uint32_t*>(malloc((slice_size / 4 + 2) * sizeof(uint32_t)));
  return slice->bytes && slice->hits && slice->header_fields;
}

static void release_slice(SliceIndex* slice) {
  free(slice->bytes);
  free(slice->hits);
  free(slice->header_fields);
  memset(slice, 0, sizeof *slice);
}

// Returns the length of the slice that starts at `start`.
static size_t slice_length(const TagStream* tags, StreamOffset start) {
  if (tags->input->size >= 0 &&
      tags->input->size - start < static_cast<StreamOffset>(tags->slice_size)) {
    return static_cast<size_t>(tags->input->size - start);
  }
  return tags->slice_size;
}

bool tag_stream_open(TagStream* tags, const InputFile* input,
                     const TagStreamSettings& settings) {
  memset(tags, 0, sizeof *tags);
  tags->input = input;
  tags->slice_size = settings.slice_size > 0 ? settings.slice_size : 1;
  if (!allocate_slice(&tags->own_slice, tags->slice_size)) {
    release_slice(&tags->own_slice);
    return false;
  }
  // An empty slice before the input's start: the first peek moves on.
  tags->current = &tags->own_slice;
  tags->current->last = input->size == 0;
  tags->ended = input->size == 0;
  return true;
}

void tag_stream_close(TagStream* tags) { release_slice(&tags->own_slice); }

// Moves the cursor to the next slice that holds a tag; false at the end of
// the input or on a failure.
static bool load_next_slice(TagStream* tags) {
  for (;;) {
    if (tags->current->last && tags->next_start > 0) {
      tags->ended = true;
      return false;
    }
    SliceIndex* slice = &tags->own_slice;
    slice->start = tags->next_start;
    size_t length = slice_length(tags, slice->start);
    index_slice(tags->input, length, slice);
    tags->next_start += static_cast<StreamOffset>(length);
    tags->current = slice;
    tags->bytes_read += static_cast<uint64_t>(slice->data_end - slice->start);
    // Long stretches without a header move the status line on too.
    progress_scanned(static_cast<uint64_t>(slice->data_end));
    tags->next_hit = 0;
    tags->next_header = 0;
    if (slice->failed) {
      tags->failed = true;
      return false;
    }
    if (slice->hit_count > 0) return true;
    if (slice->last) {
      tags->ended = true;
      return false;
    }
  }
}

TagPeek tag_stream_peek(TagStream* tags, Tag* tag) {
  if (tags->next_hit >= tags->current->hit_count) {
    if (tags->failed) return TagPeek::Failed;
    if (tags->ended) return TagPeek::End;
    if (!load_next_slice(tags)) {
      return tags->failed ? TagPeek::Failed : TagPeek::End;
    }
  }
  const TagHit& hit = tags->current->hits[tags->next_hit];
  tag->offset = tags->current->start + hit.offset;
  tag->kind = hit.kind;
  return TagPeek::Found;
}

void tag_stream_advance(TagStream* tags) {
  if (tags->current->hits[tags->next_hit].kind == TagKind::Header) {
    ++tags->next_header;
  }
  ++tags->next_hit;
}

bool tag_stream_header_fields(const TagStream* tags, uint16_t* format,
                              uint16_t* track_count) {
  const SliceIndex* slice = tags->current;
  StreamOffset at = slice->start + slice->hits[tags->next_hit].offset;
  if (at + 12 > slice->data_end) return false;
  uint32_t fields = slice->header_fields[tags->next_header];
  *format = static_cast<uint16_t>(fields >> 16);
  *track_count = static_cast<uint16_t>(fields & 0xFFFF);
  return true;
}
