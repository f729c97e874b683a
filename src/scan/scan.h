// The candidates of one slice evaluated ahead of the scan, on an indexing
// thread, from the slice's own tags; and the scan that takes them up and
// evaluates in order only what they leave open.
//
// An evaluation's outcome depends only on its header and the tags after
// it, and every evaluation stops at the next header at the latest (bar
// the few bytes around a track tag), so most evaluations are answered by
// the slice a candidate begins in. The scan, reaching a header whose run
// of candidates was worked out ahead, jumps along that run to its next
// accepted extent or to where it leaves the slice.
#ifndef SMFCARVE_SLICE_OUTCOMES_H_
#define SMFCARVE_SLICE_OUTCOMES_H_

#include "scan/tags.h"
#include "scan/tag_stream.h"

/// Works out the outcomes of the candidates of `slice` (indexed, not
/// failed, with room for the outcomes) along the runs of candidates that
/// begin at its first few headers, until each run leaves the slice or
/// meets a header worked out already. Sets `slice->worked_out`.
void work_out_slice_outcomes(SliceIndex* slice);

/// Where scan_extents stopped.
enum class ScanEnd { EndOfData, ReadFailed };

/// What scan_extents reports to as it goes.
struct ExtentSink {
  void* context;
  /// An accepted extent [start, end), in input order.
  void (*extent)(void* context, StreamOffset start, StreamOffset end);
  /// The scan has got to `position` in a further slice (called about once
  /// per slice). A scan ends early only by its tag stream's stop
  /// observer (tag_stream_observe).
  void (*moved_on)(void* context, StreamOffset position);
};

/// Runs the evaluations over `tags` from offset 0, each from the previous
/// outcome's resume position, and reports every accepted extent to
/// `sink`, taking the outcomes that the indexing threads worked out where
/// there are any. Returns ReadFailed when reading the input failed before
/// the scan was done.
ScanEnd scan_extents(TagStream* tags, const ExtentSink& sink);

#endif  // SMFCARVE_SLICE_OUTCOMES_H_
