// The candidates of one slice evaluated ahead of the scan, on an indexing
// thread, from the slice's own tags.
//
// An evaluation's outcome depends only on its header and the tags after
// it, and every evaluation stops at the next header at the latest (bar
// the few bytes around a track tag), so most evaluations are answered by
// the slice a candidate begins in. The scan, reaching a header whose run
// of candidates was worked out ahead, jumps along that run to its next
// accepted extent or to where it leaves the slice.
#ifndef SMFCARVE_SCAN_SLICE_OUTCOMES_H_
#define SMFCARVE_SCAN_SLICE_OUTCOMES_H_

#include "scan/tag_stream.h"

/// Works out the outcomes of the candidates of `slice` (indexed, not
/// failed, with room for the outcomes) along the runs of candidates that
/// begin at its first few headers, until each run leaves the slice or
/// meets a header worked out already. Sets `slice->worked_out`. Keeps
/// only whether each was accepted and where the next evaluation scans
/// from: a scan that reports rejections evaluates every candidate itself.
void work_out_slice_outcomes(SliceIndex* slice);

#endif  // SMFCARVE_SCAN_SLICE_OUTCOMES_H_
