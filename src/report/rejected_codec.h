// The rejected records the DFXML keeps for its end, packed as a few bytes
// each: a flood of headers brings millions, and their text would be ten
// times the bytes to hold and to read back.
#ifndef SMFCARVE_REPORT_REJECTED_CODEC_H_
#define SMFCARVE_REPORT_REJECTED_CODEC_H_

#include <string>

#include "report/records.h"

/// Appends `record` to `*bytes`; `*previous` is the offset of the record
/// packed before it (0 for the first), updated. The offsets only grow.
void rejected_pack(std::string* bytes, const RejectedRecord& record,
                   StreamOffset* previous);

/// Unpacks the record at `*at`, before `end`, into `*record` and moves
/// `*at` past it; `*previous` as for rejected_pack. False, `*at` left,
/// when the bytes before `end` do not hold all of it.
bool rejected_unpack(const unsigned char** at, const unsigned char* end,
                     RejectedRecord* record, StreamOffset* previous);

#endif  // SMFCARVE_REPORT_REJECTED_CODEC_H_
