// Search for the next occurrence of a short byte pattern from the input's
// current position, leaving that position as it was.
#ifndef SMFCARVE_PATTERN_SEARCH_H_
#define SMFCARVE_PATTERN_SEARCH_H_

#include <cstddef>

#include "common.h"
#include "input_stream.h"

/// The header chunk tag "MThd".
extern const unsigned char kHeaderTag[4];
/// The track chunk tag "MTrk".
extern const unsigned char kTrackTag[4];
/// The end-of-track meta event FF 2F 00.
extern const unsigned char kEndOfTrack[3];

/// Returns the offset of the first occurrence of the `length` bytes (1 to
/// 4) of `pattern` that begins at or after the current position; kNotFound when
/// the input ends first (or a read fails, which marks the stream failed);
/// 0 when the position cannot be taken. Afterwards the position is the one
/// at the call and the end-of-data report is cleared. May read any byte
/// from the position to the end of the input.
StreamOffset find_pattern(InputStream* input, const unsigned char* pattern,
                          size_t length);

/// Returns what find_pattern would, but kNotFound also when the
/// occurrence does not begin before `limit`. Stops reading once the window
/// that holds `limit` has been looked through, instead of going on to the
/// end of the input.
StreamOffset find_pattern_before(InputStream* input,
                                 const unsigned char* pattern, size_t length,
                                 StreamOffset limit);

#endif  // SMFCARVE_PATTERN_SEARCH_H_
