#include "pattern_search.h"

#include <cstring>

const unsigned char kHeaderTag[4] = {'M', 'T', 'h', 'd'};
const unsigned char kTrackTag[4] = {'M', 'T', 'r', 'k'};
const unsigned char kEndOfTrack[3] = {0xFF, 0x2F, 0x00};

static const StreamOffset kNoLimit = INT64_MAX;

// Returns the first occurrence of `pattern` at or after `from` that begins
// before `limit`, looking through the window one start at a time.
static StreamOffset find_plain(InputStream* input, const unsigned char* pattern,
                               size_t length, StreamOffset from,
                               StreamOffset limit) {
  StreamOffset at = from;
  while (at < limit) {
    const unsigned char* bytes = nullptr;
    bool ends_input = false;
    size_t held = input_view(input, at, length, &bytes, &ends_input);
    if (held < length) return kNotFound;  // end of input, or a failure
    size_t usable = held - length + 1;    // starts with all bytes held
    for (size_t i = 0; i < usable && at + static_cast<StreamOffset>(i) < limit;
         ++i) {
      if (memcmp(bytes + i, pattern, length) == 0) {
        return at + static_cast<StreamOffset>(i);
      }
    }
    at += static_cast<StreamOffset>(usable);
  }
  return kNotFound;
}

// Common body of the searches. The window layer takes each byte from the
// file once per pass; the search itself keeps nothing between calls.
static StreamOffset search(InputStream* input, const unsigned char* pattern,
                           size_t length, StreamOffset limit) {
  if (input_failed(input)) return 0;  // the position cannot be taken
  if (input->at_end || length == 0 || length > kMinWindowSize) {
    // While end of data stands, a read delivers nothing; the search still
    // clears it, as the repositioning at its end would.
    input->at_end = false;
    return kNotFound;
  }
  StreamOffset result =
      find_plain(input, pattern, length, input->position, limit);
  // The search looks through the window only, so the position is still
  // where it was; a read that failed meanwhile makes the answer worthless.
  return input_failed(input) ? kNotFound : result;
}

StreamOffset find_pattern(InputStream* input, const unsigned char* pattern,
                          size_t length) {
  return search(input, pattern, length, kNoLimit);
}

StreamOffset find_pattern_before(InputStream* input,
                                 const unsigned char* pattern, size_t length,
                                 StreamOffset limit) {
  return search(input, pattern, length, limit);
}
