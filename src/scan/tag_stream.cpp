#include "scan/tag_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#ifndef _WIN32
#define SMFCARVE_THREADS 1
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/threads.h"
#endif

// Slots in the ring of slices indexed ahead at most, the memory all their
// arrays may take, and the hits a slot holds at most. A slice of nothing
// but tags would need a third of its bytes in hits, 2.8 MiB of them with
// their outcomes at 512 KiB: a slot holds more than floods of whole
// headers or tracks bring (one per 11 bytes), 1.1 MiB with the outcomes,
// and the evaluation indexes what a slot had no room for itself.
static const size_t kMostSlots = 24;
static const size_t kSlotMemoryBudget = 40 * 1024 * 1024;
static const size_t kSlotHits = 64 * 1024;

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

#include "app/progress.h"
#include <cstdlib>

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
    // turns that into a failure. Loading the pages first, to find a cut
    // before, took the page-table lock once a page rather than once for
    // the 16 a fault maps: a tenth of a dump's run where the file's pages
    // are small.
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
  if (!input->map) return;
  // A cut inside the last page reads as zeros there rather than failing:
  // the size tells.
  if (slice->last && file_size(input->fd) < input->size) {
    slice->failed = true;
    slice->hit_count = 0;
  }
}

// Hits a slice of `slice_size` bytes may hold at most.
static size_t most_hits_in(size_t slice_size) { return slice_size / 3 + 2; }

// Bytes of the block that holds the arrays of one slice of `slice_size`
// bytes with room for `hit_room` hits (see carve_slice), a multiple of 16.
static size_t slice_block_size(size_t slice_size, size_t hit_room,
                               bool with_bytes, bool with_outcomes) {
  size_t size = hit_room * sizeof(TagHit);
  if (with_outcomes) size += hit_room * (sizeof(HeaderOutcome) + 1);
  if (with_bytes) size += slice_size + kSliceOverlap;
  return (size + 15) / 16 * 16;
}

// Points the arrays of `slice` into `block` (slice_block_size bytes,
// aligned as malloc aligns), with room for `hit_room` hits: the bytes only
// when the input is read rather than mapped, the outcomes only when they
// are worked out.
static void carve_slice(SliceIndex* slice, unsigned char* block,
                        size_t hit_room, bool with_bytes, bool with_outcomes) {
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

// Returns the most bytes a slice of `input` holds: the slice size, or the
// input's size when that is known and smaller.
static size_t slice_room(const InputFile* input, size_t slice_size) {
  if (input->size >= 0 && input->size < static_cast<StreamOffset>(slice_size)) {
    return input->size > 0 ? static_cast<size_t>(input->size) : 1;
  }
  return slice_size;
}

// Returns the length of the slice that starts at `start`.
static size_t slice_length(const InputFile* input, size_t slice_size,
                           StreamOffset start) {
  if (input->size >= 0 &&
      input->size - start < static_cast<StreamOffset>(slice_size)) {
    return static_cast<size_t>(input->size - start);
  }
  return slice_size;
}

#ifdef SMFCARVE_THREADS

// Keeps the disk reading ahead of the slices the indexing threads read
// into their slots: reads from many threads at once defeat the kernel's
// read-ahead for the descriptor. The slice that begins a step asks for the
// step a window ahead, from the thread that indexes it, so that no one
// thread waits on all the asking; the first slice asks for the first
// window too. A mapped input asks for nothing: its mapping is sequential,
// so each page a thread misses brings in a whole read-ahead window around
// it, in the large requests the disk reads fastest. Asking ahead as well
// split them into fadvise's 2 MiB ones and held a cold flood on every
// core to 1.2-1.5 GB/s, a cold dump read by the main thread alone to half
// the speed of a fast disk.
static void read_ahead(const InputFile* input, StreamOffset slice_start) {
  if (input->map || slice_start % kReadAheadStep != 0) return;
  StreamOffset from = slice_start + kReadAheadWindow;
  if (slice_start == 0) from = 0;
  StreamOffset end = slice_start + kReadAheadWindow + kReadAheadStep;
  if (input->size >= 0 && end > input->size) end = input->size;
  if (from < end) file_read_ahead(input->fd, from, end - from);
}

// Slices indexed ahead of the evaluation by worker threads, into a ring of
// slots: slice k goes to slot k % slot_count once slice k - slot_count has
// been used up and its slot is free, so memory stays bounded whatever the
// input. Each slice is claimed, in order, by whichever thread is free
// first. The evaluation never waits long on one: it indexes the slice it
// needs itself when no thread has claimed it yet, and also when the
// thread that did is late. A thread whose processor the host has taken
// away, or that is slow to wake, then holds up nothing; what it indexed
// late is let go.
struct TagWorkers {
  std::mutex lock;
  std::condition_variable slice_ready;
  std::condition_variable slot_free;
  const InputFile* input;
  size_t slice_size;
  SliceIndexed after_indexing;
  size_t slot_count;
  std::vector<SliceIndex> slots;
  unsigned char* slot_memory = nullptr;  // the arrays of every slot
  size_t slot_memory_size = 0;
  uint64_t ready[kMostSlots];  // per slot: the slice it holds, once indexed
  bool busy[kMostSlots];       // per slot: a thread is indexing into it
  std::chrono::steady_clock::time_point claimed_at[kMostSlots];
  std::chrono::nanoseconds slice_time{0};  // a slice's indexing, of late
  bool impatient = false;                  // never wait for a thread
  uint64_t next_claim = 0;                 // the first slice nobody indexes yet
  uint64_t used_up = 0;                    // slices the evaluation is done with
  uint64_t stop_at = UINT64_MAX;           // no slice from here on is indexed
  bool holding = false;                    // the evaluation is in slice used_up
  bool evaluation_waits = false;           // for slice used_up to be indexed
  bool closing = false;
  unsigned thread_count = 0;  // started
  unsigned returned = 0;      // of those, done
  unsigned sleeping = 0;      // threads waiting for a slice to claim
  ThreadSet* threads = nullptr;
};

static const uint64_t kNotReady = UINT64_MAX;

// Whether slice `number` may go to its slot: it exists, the slot is no
// longer needed for the slice before it there, and no thread is still
// indexing into it.
static bool claimable_slot(const TagWorkers* workers, uint64_t number) {
  return number < workers->stop_at &&
         number < workers->used_up + workers->slot_count &&
         !workers->busy[number % workers->slot_count];
}

// Whether slice `next_claim` may be claimed.
static bool claimable(const TagWorkers* workers) {
  return claimable_slot(workers, workers->next_claim);
}

// Indexes slice `number` into its slot, with the lock let go meanwhile,
// and marks it ready; `work_out` says whether its outcomes are worked out
// too.
static void index_claimed(TagWorkers* workers, uint64_t number, bool work_out,
                          std::unique_lock<std::mutex>* hold) {
  size_t slot = static_cast<size_t>(number % workers->slot_count);
  workers->busy[slot] = true;
  const auto claimed_at = std::chrono::steady_clock::now();
  workers->claimed_at[slot] = claimed_at;
  hold->unlock();
  SliceIndex* slice = &workers->slots[slot];
  slice->start = static_cast<StreamOffset>(number * workers->slice_size);
  read_ahead(workers->input, slice->start);
  index_slice(workers->input,
              slice_length(workers->input, workers->slice_size, slice->start),
              slice);
  if (work_out && workers->after_indexing && !slice->failed) {
    workers->after_indexing(slice);
  }
  const auto took = std::chrono::steady_clock::now() - claimed_at;
  hold->lock();
  workers->busy[slot] = false;
  workers->ready[slot] = number;
  workers->slice_time = workers->slice_time.count() == 0
                            ? took
                            : (7 * workers->slice_time + took) / 8;
  if (slice->last && number + 1 < workers->stop_at) {
    workers->stop_at = number + 1;
  }
}

static void worker_main(void* context, unsigned) {
  TagWorkers* workers = static_cast<TagWorkers*>(context);
  std::unique_lock<std::mutex> hold(workers->lock);
  for (;;) {
    // Once every slice is claimed, nothing is left to wait for: a thread
    // gone now costs nothing to stop at the end.
    if (workers->closing || workers->next_claim >= workers->stop_at) break;
    if (!claimable(workers)) {
      ++workers->sleeping;
      workers->slot_free.wait(hold, [workers] {
        return workers->closing || claimable(workers) ||
               workers->next_claim >= workers->stop_at;
      });
      --workers->sleeping;
      continue;
    }
    uint64_t number = workers->next_claim++;
    index_claimed(workers, number, true, &hold);
    // Only the evaluation waits for slices, and only for the next one.
    if (workers->evaluation_waits && number == workers->used_up) {
      workers->slice_ready.notify_one();
    }
  }
  ++workers->returned;
}

enum class WorkersStart { Started, NoMemory, NoThread };

// Starts `threads` workers, their slots with room for `slot_hits` hits at
// most, for an evaluation that waits for none of them if `impatient`.
// Unless Started, stop_workers undoes what was done.
static WorkersStart start_workers(TagStream* tags, unsigned threads,
                                  size_t slot_hits, bool impatient) {
  TagWorkers* workers = new (std::nothrow) TagWorkers;
  if (!workers) return WorkersStart::NoMemory;
  tags->workers = workers;
  workers->input = tags->input;
  workers->slice_size = tags->slice_size;
  workers->after_indexing = tags->after_indexing;
  workers->impatient = impatient;
  if (tags->input->size >= 0) {
    uint64_t size = static_cast<uint64_t>(tags->input->size);
    workers->stop_at = (size + tags->slice_size - 1) / tags->slice_size;
    // A small input needs no more threads than it has slices.
    uint64_t slices = workers->stop_at > 0 ? workers->stop_at : 1;
    if (threads > slices) threads = static_cast<unsigned>(slices);
  }
  // One block for all the slots.
  const size_t room = slice_room(tags->input, tags->slice_size);
  const bool with_bytes = !tags->input->map;
  const bool with_outcomes = tags->after_indexing != nullptr;
  size_t hit_room = most_hits_in(room);
  if (hit_room > slot_hits) hit_room = slot_hits;
  const size_t block =
      slice_block_size(room, hit_room, with_bytes, with_outcomes);
  // Two slots per thread keep each busy while the evaluation takes one;
  // fewer threads where the memory budget would not hold two each.
  size_t affordable = kSlotMemoryBudget / block;
  if (affordable > kMostSlots) affordable = kMostSlots;
  if (threads > affordable / 2) {
    threads = affordable >= 2 ? static_cast<unsigned>(affordable / 2) : 1;
  }
  workers->slot_count = 2 * static_cast<size_t>(threads);
  workers->slots.resize(workers->slot_count);
  for (size_t i = 0; i < workers->slot_count; ++i) {
    workers->ready[i] = kNotReady;
    workers->busy[i] = false;
  }
  workers->slot_memory_size = block * workers->slot_count;
  workers->slot_memory = static_cast<unsigned char*>(std::malloc(workers->slot_memory_size));
  if (!workers->slot_memory) return WorkersStart::NoMemory;
  for (size_t i = 0; i < workers->slot_count; ++i) {
    carve_slice(&workers->slots[i], workers->slot_memory + i * block, hit_room,
                with_bytes, with_outcomes);
  }
  // Any thread may index any slice: those the system starts are enough.
  unsigned started = 0;
  workers->threads = thread_set_start(threads, worker_main, workers, &started);
  std::lock_guard<std::mutex> hold(workers->lock);
  workers->thread_count = started;
  return started > 0 ? WorkersStart::Started : WorkersStart::NoThread;
}

// Stops and joins the workers and lets their memory go. Outcomes are
// worked out only by workers: from here on nothing is.
static void stop_workers(TagStream* tags) {
  tags->after_indexing = nullptr;
  TagWorkers* workers = tags->workers;
  if (!workers) return;
  {
    std::lock_guard<std::mutex> hold(workers->lock);
    workers->closing = true;
  }
  workers->slot_free.notify_all();
  thread_set_join(workers->threads);
  std::free(workers->slot_memory);
  delete workers;
  tags->workers = nullptr;
}

// How long the evaluation waits, from its claim, for a slice a thread is
// indexing: twice what slices have taken of late, and no less than
// kLeastPatience. A thread later than that is taken to be held up: a host
// that is busy takes a processor away for milliseconds at a time.
static const std::chrono::microseconds kLeastPatience(200);

// Gives up the slice the evaluation is in and returns the next one, or
// null where the evaluation is to index it itself: no thread may take it
// (its slot is still held by a late thread), or the thread that claimed it
// is late.
static SliceIndex* take_indexed_slice(TagWorkers* workers) {
  std::unique_lock<std::mutex> hold(workers->lock);
  if (workers->holding) {
    // The slot is free for the slice slot_count on.
    ++workers->used_up;
    // A thread that is indexing claims the next slice when it is done: one
    // is woken only when the slices free to claim outnumber those threads.
    // Waking a thread costs the waker tens of microseconds in a virtual
    // machine, and a flood frees a slot every few.
    const unsigned awake =
        workers->thread_count - workers->returned - workers->sleeping;
    const uint64_t free_to_claim =
        workers->used_up + workers->slot_count - workers->next_claim;
    if (workers->sleeping > 0 && free_to_claim > awake) {
      workers->slot_free.notify_one();
    }
  }
  workers->holding = true;  // in slice used_up, from a slot or not
  const uint64_t wanted = workers->used_up;
  const size_t slot = static_cast<size_t>(wanted % workers->slot_count);
  auto indexed = [workers, slot, wanted] {
    return workers->ready[slot] == wanted;
  };
  if (indexed()) return &workers->slots[slot];
  if (workers->next_claim == wanted) {
    // No thread has got to it: indexed here at once, and evaluated as it
    // is, which costs less than working its outcomes out first.
    ++workers->next_claim;
    if (!claimable_slot(workers, wanted)) return nullptr;
    index_claimed(workers, wanted, false, &hold);
    return &workers->slots[slot];
  }
  if (workers->impatient) return nullptr;
  const std::chrono::nanoseconds patience = std::max<std::chrono::nanoseconds>(
      kLeastPatience, 2 * workers->slice_time);
  const auto deadline = workers->claimed_at[slot] + patience;
  workers->evaluation_waits = true;
  const bool in_time = workers->slice_ready.wait_until(hold, deadline, indexed);
  workers->evaluation_waits = false;
  return in_time ? &workers->slots[slot] : nullptr;
}

#else

struct TagWorkers {};

static void stop_workers(TagStream*) {}

static SliceIndex* take_indexed_slice(TagWorkers*) { return nullptr; }

#endif

bool tag_stream_open(TagStream* tags, const InputFile* input,
                     const TagStreamSettings& settings) {
  memset(tags, 0, sizeof *tags);
  tags->input = input;
  tags->slice_size = settings.slice_size > 0 ? settings.slice_size : 1;
  // Outcomes are worked out ahead only by indexing threads.
  tags->after_indexing = nullptr;
  // Room for every hit its slice may hold: it never ends a slice early.
  const size_t room = slice_room(input, tags->slice_size);
  const size_t hit_room = most_hits_in(room);
  tags->own_memory_size = slice_block_size(room, hit_room, !input->map, false);
  tags->own_memory = static_cast<unsigned char*>(std::malloc(tags->own_memory_size));
  if (!tags->own_memory) return false;
  carve_slice(&tags->own_slice, tags->own_memory, hit_room, !input->map, false);
#ifdef SMFCARVE_THREADS
  if (settings.threads > 0) {
    tags->after_indexing = settings.after_indexing;
    switch (
        start_workers(tags, settings.threads,
                      settings.slot_hits > 0 ? settings.slot_hits : kSlotHits,
                      settings.impatient)) {
      case WorkersStart::Started:
        break;
      case WorkersStart::NoMemory:
        tag_stream_close(tags);
        return false;
      case WorkersStart::NoThread:
        // The system refused a thread: the run goes on without.
        stop_workers(tags);
        break;
    }
  }
#else
  (void)settings.threads;  // one thread here
#endif
  // An empty slice before the input's start: the first peek moves on.
  tags->current = &tags->own_slice;
  tags->current->last = input->size == 0;
  tags->ended = input->size == 0;
  return true;
}

void tag_stream_close(TagStream* tags) {
  stop_workers(tags);
  std::free(tags->own_memory);
  tags->own_memory = nullptr;
}

// Moves the cursor to the next slice that holds a tag; false at the end of
// the input or on a failure.
static bool load_next_slice(TagStream* tags) {
  for (;;) {
    if (tags->current->last && tags->next_start > 0) {
      tags->ended = true;
      return false;
    }
    if (tags->stop_asked && tags->stop_asked(tags->stop_context)) {
      tags->ended = true;
      return false;
    }
    SliceIndex* slice = nullptr;
    const StreamOffset slice_size = static_cast<StreamOffset>(tags->slice_size);
    if (tags->workers && tags->next_start % slice_size == 0) {
      slice = take_indexed_slice(tags->workers);
    }
    if (!slice) {
      // Without threads; or a slice left to the evaluation, or the rest of
      // one whose hits a thread's slot had no room for, up to the next
      // slice a thread indexes.
      size_t length =
          slice_length(tags->input, tags->slice_size, tags->next_start);
      const StreamOffset to_whole = slice_size - tags->next_start % slice_size;
      if (tags->workers && static_cast<StreamOffset>(length) > to_whole) {
        length = static_cast<size_t>(to_whole);
      }
      slice = &tags->own_slice;
      slice->start = tags->next_start;
      index_slice(tags->input, length, slice);
    }
    tags->next_start = slice->start + static_cast<StreamOffset>(slice->length);
    // The slices before this one are done with. Their pages go in large
    // batches: each release interrupts every processor that runs one of
    // the threads, which a virtual machine pays dearly for.
    if (tags->input->map &&
        slice->start - tags->released_to >= kMappedReleaseBatch) {
      file_map_release(tags->input->map, tags->released_to,
                       static_cast<size_t>(slice->start - tags->released_to));
      tags->released_to = slice->start;
    }
    tags->current = slice;
    tags->bytes_read += static_cast<uint64_t>(slice->data_end - slice->start);
    // Long stretches without a header move the status line on too.
    progress_scanned(static_cast<uint64_t>(slice->data_end));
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

void tag_stream_stop_when(TagStream* tags, bool (*asked)(void* context),
                          void* context) {
  tags->stop_asked = asked;
  tags->stop_context = context;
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
