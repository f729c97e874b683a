// Salvage: an extent for a header the carve rejected as surplus-track,
// missing-track or no-end, where the header's own counts and lengths
// give one. Two rules, tried in this order:
//  - chunk-lengths (any of the three reasons): from the header, its
//    length field leads to the first chunk; then the declared number of
//    chunks, each tagged "MTrk", chained by their 32-bit big-endian
//    length fields, all inside the input; the last one's last three bytes
//    are FF 2F 00. The extent ends at the last chunk's end.
//  - declared-tracks (surplus-track only): the declared number of "MTrk"
//    tags in order after the header, each the first from 4 past the one
//    before, as the carve takes them; then the first FF 2F 00 from 8 past
//    the last of them that ends at or before the surplus tag. The extent
//    ends with that 00.
// The record carries the chunk-lengths extent where both rules give one,
// its lengths being the stronger evidence, and says where the other rule
// ends.
#ifndef SMFCARVE_REPORT_SALVAGE_H_
#define SMFCARVE_REPORT_SALVAGE_H_

#include <string>
#include <vector>

#include "report/byte_window.h"
#include "report/records.h"

/// What the salvage of one rejected header found.
struct SalvageExtent {
  bool found;
  SalvageRule rule;
  StreamOffset end;  // the extent is [the header's offset, end)
  bool other_found;  // the other rule gave an extent too
  StreamOffset other_end;
};

/// Whether salvage is tried for `reason`.
bool salvage_applies(RejectReason reason);

/// Finds the salvage extent of the header at `start`, rejected for
/// `reason` with its deciding offset `at`, declaring `tracks`, in an input
/// of `size` bytes, reading through `window`. The work is bounded by the
/// declared track count for chunk-lengths and by [start, at) for
/// declared-tracks. Returns false when reading failed.
bool find_salvage(ByteWindow* window, StreamOffset start, int tracks,
                  RejectReason reason, StreamOffset at, StreamOffset size,
                  SalvageExtent* extent);

/// The name a salvaged extent is extracted under: the header's offset in
/// 20 decimal digits, then ".salvaged-<rule>.mid".
std::string salvage_file_name(StreamOffset start, SalvageRule rule);

/// For extraction: the extent [*start, *end) of a rejected record's
/// salvage and the file name to write it under; false when the record
/// has none.
bool salvage_extraction(const RejectedRecord& record, StreamOffset* start,
                        StreamOffset* end, std::string* name);

#endif  // SMFCARVE_REPORT_SALVAGE_H_
