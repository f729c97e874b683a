#include "scan/tag_stream.h"

#include <cstdlib>
#include <cstring>

bool tag_stream_open_at(TagStream* tags, const InputFile* input,
                        const TagStreamSettings& settings, StreamOffset origin,
                        StreamOffset index_to) {
  memset(tags, 0, sizeof *tags);
  tags->input = input;
  tags->origin = origin;
  tags->next_start = origin;
  tags->released_to = origin;
  tags->slice_size = settings.slice_size > 0 ? settings.slice_size : 1;
  // Room for every hit its slice may hold: it never ends a slice early.
  const size_t room = slice_room(input, tags->slice_size);
  const size_t hit_room = most_hits_in(room);
  tags->own_memory = static_cast<unsigned char*>(
      std::malloc(slice_block_size(room, hit_room, !input->map, false)));
  if (!tags->own_memory) return false;
  carve_slice(&tags->own_slice, tags->own_memory, hit_room, !input->map, false);
  if (settings.threads > 0) {
    switch (slice_workers_start(input, tags->slice_size, origin, index_to,
                                settings.threads, settings.slot_hits,
                                settings.impatient, settings.after_indexing,
                                &tags->workers)) {
      case WorkersStart::Started:
        // Outcomes are worked out ahead only by indexing threads.
        tags->works_out_ahead = settings.after_indexing != nullptr;
        break;
      case WorkersStart::NoMemory:
        tag_stream_close(tags);
        return false;
      case WorkersStart::NoThread:
        // The system refused a thread: the run goes on without.
        slice_workers_stop(tags->workers);
        tags->workers = nullptr;
        break;
    }
  }
  // An empty slice before the first: the first peek moves on.
  const bool nothing = input->size >= 0 && origin >= input->size;
  tags->current = &tags->own_slice;
  tags->current->start = origin;
  tags->current->data_end = origin;
  tags->current->last = nothing;
  tags->ended = nothing;
  return true;
}

void tag_stream_observe(TagStream* tags, const TagStreamObserver& observer) {
  tags->observer = observer;
}

void tag_stream_close(TagStream* tags, BlocksAtClose at_close) {
  slice_workers_stop(tags->workers, at_close);
  tags->workers = nullptr;
  tags->works_out_ahead = false;
  close_block(tags->own_memory, at_close);
  tags->own_memory = nullptr;
}

// Moves the cursor to the next slice that holds a tag; false at the end of
// the input or on a failure.
static bool load_next_slice(TagStream* tags) {
  const TagStreamObserver& observer = tags->observer;
  for (;;) {
    if (tags->current->last && tags->next_start > tags->origin) {
      tags->ended = true;
      return false;
    }
    if (observer.stop && observer.stop(observer.context)) {
      tags->ended = true;
      return false;
    }
    SliceIndex* slice = nullptr;
    const StreamOffset slice_size = static_cast<StreamOffset>(tags->slice_size);
    if (tags->workers && (tags->next_start - tags->origin) % slice_size == 0) {
      slice = slice_workers_take(tags->workers);
    }
    if (!slice) {
      // Without threads; or a slice left to the evaluation, or the rest of
      // one whose hits a thread's slot had no room for, up to the next
      // slice a thread indexes.
      size_t length =
          slice_length(tags->input, tags->slice_size, tags->next_start);
      const StreamOffset to_whole =
          slice_size - (tags->next_start - tags->origin) % slice_size;
      if (tags->workers && static_cast<StreamOffset>(length) > to_whole) {
        length = static_cast<size_t>(to_whole);
      }
      slice = &tags->own_slice;
      slice->start = tags->next_start;
      index_slice(tags->input, length, slice);
    }
    tags->next_start = slice->start + static_cast<StreamOffset>(slice->length);
    // The slices before this one are done with, but for those a late
    // worker still indexes: it lets go of them itself.
    if (tags->workers &&
        input_file_release_due(tags->input, tags->released_to, slice->start)) {
      slice_workers_releasing(tags->workers, slice->start);
    }
    input_file_release_behind(tags->input, &tags->released_to, slice->start);
    tags->current = slice;
    tags->bytes_read += static_cast<uint64_t>(slice->data_end - slice->start);
    if (observer.reached) observer.reached(observer.context, slice->data_end);
    tags->next_hit = 0;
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

TagPeek tag_stream_refill(TagStream* tags) {
  if (tags->failed) return TagPeek::Failed;
  if (tags->ended) return TagPeek::End;
  if (!load_next_slice(tags)) {
    return tags->failed ? TagPeek::Failed : TagPeek::End;
  }
  return TagPeek::Found;
}

// The first of `slice`'s hits from number `from` on that begins at or
// after `offset` (from the slice's start), or hit_count.
static size_t first_hit_from(const SliceIndex* slice, size_t from,
                             StreamOffset offset) {
  size_t low = from;
  size_t high = slice->hit_count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (slice->hits[middle].offset < offset) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

TagPeek tag_stream_seek_header(TagStream* tags, StreamOffset position,
                               size_t* header) {
  for (;;) {
    SliceIndex* slice = tags->current;
    StreamOffset from = position - slice->start;
    size_t hit = first_hit_from(slice, tags->next_hit, from > 0 ? from : 0);
    while (hit < slice->hit_count && slice->hits[hit].kind != TagKind::Header) {
      ++hit;
    }
    tags->next_hit = hit;
    if (hit < slice->hit_count) {
      *header = hit;
      return TagPeek::Found;
    }
    // Nothing more of this slice is asked about.
    TagPeek refilled = tag_stream_refill(tags);
    if (refilled != TagPeek::Found) return refilled;
  }
}
