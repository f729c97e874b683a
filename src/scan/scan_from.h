// The scan from a chosen offset on: what scan_input and the scans of a
// range (scan_range.cpp) share.
#ifndef SMFCARVE_SCAN_SCAN_FROM_H_
#define SMFCARVE_SCAN_SCAN_FROM_H_

#include "scan/scan.h"

/// As scan_input, but the first candidate is the first header at or after
/// `origin` (at most the input's size), and no indexing thread reads a
/// slice that starts at or past `index_to` (-1: the input's end).
ScanEnd scan_input_from(const InputFile* input, const ScanOptions& options,
                        StreamOffset origin, StreamOffset index_to,
                        const ScanObserver& observer, BlocksAtClose at_close);

#endif  // SMFCARVE_SCAN_SCAN_FROM_H_
