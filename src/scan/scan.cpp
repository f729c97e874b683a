#include "scan/scan.h"

#include "scan/scan_extents.h"
#include "scan/scan_from.h"
#include "scan/slice_outcomes.h"
#include "scan/tag_stream.h"

// Indexing threads at most: past a dozen, floods of tags gain little and
// the threads mapping pages contend for the same address space. The tag
// stream takes fewer where its memory budget holds fewer slots.
static const unsigned kMostIndexingThreads = 12;

// Below this many indexing threads the scanning thread evaluates every
// candidate itself while they index: working the outcomes out ahead costs
// the threads more than half again the evaluation, which pays only once
// several share it.
static const unsigned kLeastThreadsWorkingOut = 4;

ScanOptions default_scan_options(unsigned processors, unsigned others) {
  // The scanning thread and the others first; the rest index slices ahead.
  unsigned indexing = processors > others + 1 ? processors - others - 1 : 0;
  if (indexing > kMostIndexingThreads) indexing = kMostIndexingThreads;
  ScanOptions options = {kDefaultSliceSize, indexing,
                         indexing >= kLeastThreadsWorkingOut, 0, false};
  return options;
}

ScanEnd scan_input(const InputFile* input, const ScanOptions& options,
                   const ScanObserver& observer, BlocksAtClose at_close) {
  return scan_input_from(input, options, 0, -1, observer, at_close);
}

ScanEnd scan_input_from(const InputFile* input, const ScanOptions& options,
                        StreamOffset origin, StreamOffset index_to,
                        const ScanObserver& observer, BlocksAtClose at_close) {
  const bool work_out = options.work_out_ahead && !observer.rejected;
  TagStreamSettings settings = {options.slice_size, options.threads,
                                work_out ? work_out_slice_outcomes : nullptr,
                                options.slot_hits, options.impatient};
  TagStream tags;
  if (!tag_stream_open_at(&tags, input, settings, origin, index_to)) {
    return ScanEnd::NoMemory;
  }
  TagStreamObserver stream_observer = {observer.context, observer.stop_asked,
                                       observer.read_to};
  tag_stream_observe(&tags, stream_observer);
  const ScanEnd end = scan_extents(&tags, observer);
  tag_stream_close(&tags, at_close);
  return end;
}
