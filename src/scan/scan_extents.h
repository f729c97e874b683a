// The scan over a tag stream: the evaluations in input order, each from
// the previous outcome's resume position, taking up the outcomes worked
// out ahead where there are any and evaluating the rest itself.
#ifndef SMFCARVE_SCAN_SCAN_EXTENTS_H_
#define SMFCARVE_SCAN_SCAN_EXTENTS_H_

#include "scan/scan.h"
#include "scan/tag_stream.h"

/// Runs the evaluations over `tags` from its origin and reports each outcome
/// to `observer` (see ScanObserver), taking the outcomes that the indexing
/// threads worked out where there are any and rejections are not wanted.
/// Returns ReadFailed when reading the input failed before the scan was
/// done, Complete otherwise (also when the stream's stop ended it).
ScanEnd scan_extents(TagStream* tags, const ScanObserver& observer);

#endif  // SMFCARVE_SCAN_SCAN_EXTENTS_H_
