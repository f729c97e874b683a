#include "scan/slice_workers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/mutex.h"
#include "platform/threads.h"

// Slots in the ring at most, the memory all their arrays may take, and
// the hits a slot holds at most. A slice of nothing but tags would need a
// third of its bytes in hits, 2.8 MiB of them with their outcomes at
// 512 KiB: a slot holds more than floods of whole headers or tracks bring
// (one per 11 bytes), 1.1 MiB with the outcomes, and the evaluation
// indexes what a slot had no room for itself.
static const size_t kMostSlots = 24;
static const size_t kSlotMemoryBudget = 40 * 1024 * 1024;
static const size_t kSlotHits = 64 * 1024;

typedef std::chrono::steady_clock Clock;

// Slice k goes to slot k % slot_count once slice k - slot_count has been
// used up and its slot is free, so memory stays bounded whatever the
// input. Each slice is claimed, in order, by whichever thread is free
// first. The evaluation never waits long on one: it indexes the slice it
// needs itself when no thread has claimed it yet, and also when the
// thread that did is late. A thread whose processor the host has taken
// away, or that is slow to wake, then holds up nothing; what it indexed
// late is let go.
//
// The fields above `lock` are set before the threads start and read only
// after; a slot's slice belongs to the thread that marked it busy until
// it is marked ready, then to the evaluation until used up.
struct SliceWorkers {
  const InputFile* input = nullptr;
  StreamOffset origin = 0;  // where slice 0 starts
  size_t slice_size = 0;
  SliceIndexed work_out = nullptr;
  bool impatient = false;  // never wait for a thread
  size_t slot_count = 0;
  SliceIndex slots[kMostSlots];
  unsigned char* slot_memory = nullptr;  // the arrays of every slot
  ThreadSet* threads = nullptr;

  Mutex lock;
  CondVar slice_ready;
  CondVar slot_free;
  // Per slot: the slice it holds, once indexed; a thread is indexing into
  // it; when that thread claimed it.
  uint64_t ready[kMostSlots] GUARDED_BY(lock);
  bool busy[kMostSlots] GUARDED_BY(lock);
  Clock::time_point claimed_at[kMostSlots] GUARDED_BY(lock);
  std::chrono::nanoseconds slice_time GUARDED_BY(lock){0};  // of late
  uint64_t next_claim GUARDED_BY(lock) = 0;  // the first slice not claimed
  uint64_t used_up GUARDED_BY(lock) = 0;     // slices the evaluation is done
                                             // with
  uint64_t stop_at GUARDED_BY(lock) = UINT64_MAX;  // no slice from here on
  bool in_slice GUARDED_BY(lock) = false;  // the evaluation is in used_up
  bool evaluation_waits GUARDED_BY(lock) = false;  // for slice used_up
  bool closing GUARDED_BY(lock) = false;
  StreamOffset releasing_to GUARDED_BY(lock) = 0;  // the evaluation's release
  unsigned thread_count GUARDED_BY(lock) = 0;      // started
  unsigned returned GUARDED_BY(lock) = 0;          // of those, done
  unsigned sleeping GUARDED_BY(lock) = 0;  // waiting for a slice to claim
};

static const uint64_t kNotReady = UINT64_MAX;

// Whether slice `number` may go to its slot: it exists, the slot is no
// longer needed for the slice before it there, and no thread is still
// indexing into it.
static bool claimable_slot(const SliceWorkers* workers, uint64_t number)
    REQUIRES(workers->lock) {
  return number < workers->stop_at &&
         number < workers->used_up + workers->slot_count &&
         !workers->busy[number % workers->slot_count];
}

// Whether slice `next_claim` may be claimed.
static bool claimable(const SliceWorkers* workers) REQUIRES(workers->lock) {
  return claimable_slot(workers, workers->next_claim);
}

// Indexes slice `number` into its slot, with the lock let go meanwhile,
// and marks it ready; `work_out` says whether its outcomes are worked out
// too. A slice the evaluation went past meanwhile, indexing it itself,
// has its pages let go of here where the evaluation's own release may
// have come before them.
static void index_claimed(SliceWorkers* workers, uint64_t number, bool work_out)
    REQUIRES(workers->lock) {
  const size_t slot = static_cast<size_t>(number % workers->slot_count);
  workers->busy[slot] = true;
  const Clock::time_point claimed_at = Clock::now();
  workers->claimed_at[slot] = claimed_at;
  workers->lock.unlock();
  SliceIndex* slice = &workers->slots[slot];
  slice->start =
      workers->origin + static_cast<StreamOffset>(number * workers->slice_size);
  input_file_read_ahead(workers->input, slice->start);
  index_slice(workers->input,
              slice_length(workers->input, workers->slice_size, slice->start),
              slice);
  if (work_out && workers->work_out && !slice->failed) {
    workers->work_out(slice);
  }
  const StreamOffset start = slice->start;
  const StreamOffset data_end = slice->data_end;
  const bool last = slice->last;
  const Clock::duration took = Clock::now() - claimed_at;
  workers->lock.lock();
  workers->busy[slot] = false;
  workers->ready[slot] = number;
  workers->slice_time = workers->slice_time.count() == 0
                            ? took
                            : (7 * workers->slice_time + took) / 8;
  if (last && number + 1 < workers->stop_at) workers->stop_at = number + 1;
  if (number < workers->used_up &&
      start - kFaultAround < workers->releasing_to) {
    workers->lock.unlock();
    input_file_release(workers->input, start, data_end);
    workers->lock.lock();
  }
}

static void worker_main(void* context, unsigned) {
  SliceWorkers* workers = static_cast<SliceWorkers*>(context);
  MutexLock hold(&workers->lock);
  for (;;) {
    // Once every slice is claimed, nothing is left to wait for: a thread
    // gone now costs nothing to stop at the end.
    if (workers->closing || workers->next_claim >= workers->stop_at) break;
    if (!claimable(workers)) {
      ++workers->sleeping;
      workers->slot_free.wait(&workers->lock);
      --workers->sleeping;
      continue;
    }
    const uint64_t number = workers->next_claim++;
    index_claimed(workers, number, true);
    // Only the evaluation waits for slices, and only for the next one.
    if (workers->evaluation_waits && number == workers->used_up) {
      workers->slice_ready.notify_one();
    }
  }
  ++workers->returned;
}

WorkersStart slice_workers_start(const InputFile* input, size_t slice_size,
                                 StreamOffset origin, StreamOffset index_to,
                                 unsigned threads, size_t slot_hits,
                                 bool impatient, SliceIndexed work_out,
                                 SliceWorkers** started_workers) {
  SliceWorkers* workers = new (std::nothrow) SliceWorkers;
  *started_workers = workers;
  if (!workers) return WorkersStart::NoMemory;
  if (slot_hits == 0) slot_hits = kSlotHits;
  workers->input = input;
  workers->origin = origin;
  workers->slice_size = slice_size;
  workers->work_out = work_out;
  workers->impatient = impatient;
  uint64_t stop_at = UINT64_MAX;
  StreamOffset to = input->size;
  if (index_to >= 0 && (to < 0 || index_to < to)) to = index_to;
  if (to >= 0) {
    const uint64_t size = to > origin ? static_cast<uint64_t>(to - origin) : 0;
    stop_at = (size + slice_size - 1) / slice_size;
    // A small input needs no more threads than it has slices.
    const uint64_t slices = stop_at > 0 ? stop_at : 1;
    if (threads > slices) threads = static_cast<unsigned>(slices);
  }
  // One block for all the slots.
  const size_t room = slice_room(input, slice_size);
  const bool with_bytes = !input->map;
  const bool with_outcomes = work_out != nullptr;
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
  workers->slot_memory =
      static_cast<unsigned char*>(std::malloc(block * workers->slot_count));
  if (!workers->slot_memory) return WorkersStart::NoMemory;
  for (size_t i = 0; i < workers->slot_count; ++i) {
    carve_slice(&workers->slots[i], workers->slot_memory + i * block, hit_room,
                with_bytes, with_outcomes);
  }
  {
    MutexLock hold(&workers->lock);
    workers->stop_at = stop_at;
    for (size_t i = 0; i < workers->slot_count; ++i) {
      workers->ready[i] = kNotReady;
      workers->busy[i] = false;
    }
  }
  // Any thread may index any slice: those the system starts are enough.
  unsigned started = 0;
  workers->threads = thread_set_start(threads, worker_main, workers, &started);
  MutexLock hold(&workers->lock);
  workers->thread_count = started;
  return started > 0 ? WorkersStart::Started : WorkersStart::NoThread;
}

void slice_workers_stop(SliceWorkers* workers, BlocksAtClose at_close) {
  if (!workers) return;
  {
    MutexLock hold(&workers->lock);
    workers->closing = true;
  }
  workers->slot_free.notify_all();
  thread_set_join(workers->threads, at_close);
  close_block(workers->slot_memory, at_close);
  delete workers;
}

// How long the evaluation waits, from its claim, for a slice a thread is
// indexing: twice what slices have taken of late, and no less than
// kLeastPatience. A thread later than that is taken to be held up: a host
// that is busy takes a processor away for milliseconds at a time.
static const std::chrono::microseconds kLeastPatience(200);

// Whether slice `wanted` is ready in `slot`.
static bool ready_in(const SliceWorkers* workers, size_t slot, uint64_t wanted)
    REQUIRES(workers->lock) {
  return workers->ready[slot] == wanted;
}

SliceIndex* slice_workers_take(SliceWorkers* workers) {
  MutexLock hold(&workers->lock);
  if (workers->in_slice) {
    // The slot is free for the slice slot_count on.
    ++workers->used_up;
    // Waking a thread costs the waker tens of microseconds on a virtual
    // machine, and a flood frees a slot every few; a thread that is
    // indexing claims the next slice when it is done, so one is woken only
    // when the slices free to claim outnumber those threads
    // (bench/README.md).
    const unsigned awake =
        workers->thread_count - workers->returned - workers->sleeping;
    const uint64_t free_to_claim =
        workers->used_up + workers->slot_count - workers->next_claim;
    if (workers->sleeping > 0 && free_to_claim > awake) {
      workers->slot_free.notify_one();
    }
  }
  workers->in_slice = true;  // in slice used_up, from a slot or not
  const uint64_t wanted = workers->used_up;
  const size_t slot = static_cast<size_t>(wanted % workers->slot_count);
  if (ready_in(workers, slot, wanted)) return &workers->slots[slot];
  if (workers->next_claim == wanted) {
    // No thread has got to it: indexed here at once, and evaluated as it
    // is, which costs less than working its outcomes out first.
    ++workers->next_claim;
    if (!claimable_slot(workers, wanted)) return nullptr;
    index_claimed(workers, wanted, false);
    return &workers->slots[slot];
  }
  if (workers->impatient) return nullptr;
  const std::chrono::nanoseconds patience = std::max<std::chrono::nanoseconds>(
      kLeastPatience, 2 * workers->slice_time);
  const Clock::time_point deadline = workers->claimed_at[slot] + patience;
  workers->evaluation_waits = true;
  bool in_time = true;
  while (!ready_in(workers, slot, wanted)) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      in_time = false;
      break;
    }
    workers->slice_ready.wait_for(&workers->lock, deadline - now);
  }
  workers->evaluation_waits = false;
  return in_time ? &workers->slots[slot] : nullptr;
}

void slice_workers_releasing(SliceWorkers* workers, StreamOffset to) {
  MutexLock hold(&workers->lock);
  workers->releasing_to = to;
}
