// The scan of one range of an input. A header's evaluation reads only the
// tags from it up to the next header (bar those inside its own fields and
// its tracks' length fields), so a range's candidates are decided by the
// bytes from the last header before it that no earlier evaluation can
// skip over, up to the next candidate past it.
#include <atomic>
#include <cstdlib>

#include "scan/find_tags.h"
#include "scan/scan.h"
#include "scan/scan_from.h"

// Bytes read at a time while looking back for where the range's scan
// begins.
static const size_t kLookBackWindow = 64 * 1024;

// An evaluation skips only the headers that begin within its own header's
// 16 bytes or inside a track's length field: a header with no "MThd" or
// "MTrk" in the 15 bytes before it is evaluated by every run that gets to
// it, a whole input's run among them.
static const StreamOffset kSkipReach = 15;

// Of the headers among `hits` (from `bytes_start`, found in [lo, hi) of
// the input), the last that begins before `before` and has no header or
// track tag in the kSkipReach bytes before it, where those bytes are all
// in the window (or the window begins the input). -1: none.
static StreamOffset last_unskippable(const TagHit* hits, size_t count,
                                     StreamOffset lo, StreamOffset before) {
  for (size_t i = count; i-- > 0;) {
    const StreamOffset header = lo + hits[i].offset;
    if (hits[i].kind != TagKind::Header || header >= before) continue;
    if (header - kSkipReach < lo && lo > 0) return -1;
    bool clear = true;
    for (size_t k = i; k-- > 0 && lo + hits[k].offset >= header - kSkipReach;) {
      if (hits[k].kind != TagKind::EndOfTrack) {
        clear = false;
        break;
      }
    }
    if (clear) return header;
  }
  return -1;
}

enum class LookBack { Found, ReadFailed, NoMemory };

// Sets `*origin` to where the scan of a range from `start` begins: the
// last header before `start` that no earlier evaluation can skip, or 0.
// Reads the input backwards from `start` a window at a time.
static LookBack look_back(const InputFile* input, StreamOffset start,
                          StreamOffset* origin) {
  *origin = 0;
  if (start <= 0) return LookBack::Found;
  unsigned char* bytes = static_cast<unsigned char*>(std::malloc(
      kLookBackWindow + sizeof(TagHit) * (kLookBackWindow / 3 + 2)));
  if (!bytes) return LookBack::NoMemory;
  TagHit* hits = reinterpret_cast<TagHit*>(bytes + kLookBackWindow);
  // A header before `start` ends by start + 3; each further window ends
  // where the headers not judged in the one after it end.
  StreamOffset hi = start + 3;
  if (input->size >= 0 && hi > input->size) hi = input->size;
  LookBack result = LookBack::Found;
  for (;;) {
    const StreamOffset lo =
        hi > static_cast<StreamOffset>(kLookBackWindow)
            ? hi - static_cast<StreamOffset>(kLookBackWindow)
            : 0;
    const size_t length = static_cast<size_t>(hi - lo);
    const int64_t got = input_file_read_at(input, lo, bytes, length);
    if (got < 0) {
      result = LookBack::ReadFailed;
      break;
    }
    size_t stopped_at = 0;
    const size_t held = static_cast<size_t>(got);
    const size_t count = find_tags(bytes, 0, held, held, hits,
                                   kLookBackWindow / 3 + 2, &stopped_at);
    const StreamOffset found = last_unskippable(hits, count, lo, start);
    if (found >= 0 || lo == 0) {
      *origin = found >= 0 ? found : 0;
      break;
    }
    hi = lo + kSkipReach + 4;
  }
  std::free(bytes);
  return result;
}

// Passes on to `inner` the outcomes of the candidates that begin in
// [start, end), and notes once the scan has got to where the next
// candidate begins at `end` or later. The scanning thread writes `done`;
// the stop question may come from another.
struct RangeFilter {
  const ScanObserver* inner;
  StreamOffset start;
  StreamOffset end;  // -1: none
  std::atomic<bool> done;
};

static bool past_end(const RangeFilter* filter, StreamOffset offset) {
  return filter->end >= 0 && offset >= filter->end;
}

static void filter_accepted(void* context, StreamOffset start,
                            StreamOffset end) {
  RangeFilter* filter = static_cast<RangeFilter*>(context);
  if (start < filter->start) return;
  if (past_end(filter, start)) {
    filter->done.store(true, std::memory_order_relaxed);
    return;
  }
  filter->inner->accepted(filter->inner->context, start, end);
  if (past_end(filter, end))
    filter->done.store(true, std::memory_order_relaxed);
}

static void filter_rejected(void* context, const CandidateOutcome& outcome) {
  RangeFilter* filter = static_cast<RangeFilter*>(context);
  if (outcome.start < filter->start) return;
  if (past_end(filter, outcome.start)) {
    filter->done.store(true, std::memory_order_relaxed);
    return;
  }
  filter->inner->rejected(filter->inner->context, outcome);
  if (past_end(filter, outcome.resume)) {
    filter->done.store(true, std::memory_order_relaxed);
  }
}

static void filter_moved_on(void* context, StreamOffset position) {
  RangeFilter* filter = static_cast<RangeFilter*>(context);
  if (past_end(filter, position)) {
    filter->done.store(true, std::memory_order_relaxed);
  }
  if (filter->inner->moved_on) {
    filter->inner->moved_on(filter->inner->context, position);
  }
}

static bool filter_stop_asked(void* context) {
  RangeFilter* filter = static_cast<RangeFilter*>(context);
  if (filter->done.load(std::memory_order_relaxed)) return true;
  return filter->inner->stop_asked &&
         filter->inner->stop_asked(filter->inner->context);
}

static void filter_read_to(void* context, StreamOffset position) {
  RangeFilter* filter = static_cast<RangeFilter*>(context);
  filter->inner->read_to(filter->inner->context, position);
}

ScanEnd scan_input_range(const InputFile* input, const ScanOptions& options,
                         const ScanRange& range, const ScanObserver& observer,
                         BlocksAtClose at_close) {
  StreamOffset start = range.start > 0 ? range.start : 0;
  if (input->size >= 0 && start > input->size) start = input->size;
  if (range.end >= 0 && range.end <= start) return ScanEnd::Complete;
  // Where the scan descends into compressed streams, a stream belongs to
  // the range its first byte lies in, as a header does.
  StreamOffset origin = 0;
  switch (look_back(input, start, &origin)) {
    case LookBack::Found:
      break;
    case LookBack::ReadFailed:
      return ScanEnd::ReadFailed;
    case LookBack::NoMemory:
      return ScanEnd::NoMemory;
  }
  RangeFilter filter;
  filter.inner = &observer;
  filter.start = start;
  filter.end = range.end;
  filter.done.store(false, std::memory_order_relaxed);
  const ScanObserver filtered = {&filter,
                                 filter_accepted,
                                 observer.rejected ? filter_rejected : nullptr,
                                 filter_moved_on,
                                 filter_stop_asked,
                                 observer.read_to ? filter_read_to : nullptr};
  // The threads index no further than the range: past it the evaluation
  // reads only what deciding its last candidates needs.
  return scan_input_from(input, options, origin, range.end, filtered, at_close);
}
