#include "pattern_search.h"

#include <cstring>

const unsigned char kHeaderTag[4] = {'M', 'T', 'h', 'd'};
const unsigned char kTrackTag[4] = {'M', 'T', 'r', 'k'};
const unsigned char kEndOfTrack[3] = {0xFF, 0x2F, 0x00};

// The remembered patterns, by their index in InputStream::memory.
enum { kHeaderIndex = 0, kTrackIndex = 1, kEndIndex = 2 };

static const unsigned char* const kRemembered[kRememberedPatterns] = {
    kHeaderTag, kTrackTag, kEndOfTrack};
static const size_t kRememberedLength[kRememberedPatterns] = {4, 4, 3};

static const StreamOffset kNoLimit = INT64_MAX;

// Returns the index of `pattern` among the remembered ones, or -1.
static int remembered_index(const unsigned char* pattern, size_t length) {
  if (pattern == kHeaderTag) return kHeaderIndex;
  if (pattern == kTrackTag) return kTrackIndex;
  if (pattern == kEndOfTrack) return kEndIndex;
  for (int k = 0; k < kRememberedPatterns; ++k) {
    if (length == kRememberedLength[k] &&
        memcmp(pattern, kRemembered[k], length) == 0) {
      return k;
    }
  }
  return -1;
}

// Returns whether memory `m` answers a search from `from`.
static bool answers_from(const PatternMemory& m, StreamOffset from) {
  return m.valid && m.resolved && m.from <= from &&
         (m.found == kNotFound || from <= m.found);
}

// Returns whether memory `m` is an unfinished scan that `from` continues.
static bool continues_from(const PatternMemory& m, StreamOffset from) {
  return m.valid && !m.resolved && m.from <= from && from <= m.clear_to;
}

static void start_memory(PatternMemory* m, StreamOffset from) {
  m->valid = true;
  m->resolved = false;
  m->from = from;
  m->clear_to = from;
  m->found = kNotFound;
}

static void resolve(PatternMemory* m, StreamOffset found) {
  m->resolved = true;
  m->found = found;
}

// Returns the index of the first byte `value` in bytes[from, count), or
// `count` when there is none.
static size_t next_byte(const unsigned char* bytes, size_t from, size_t count,
                        unsigned char value) {
  if (from >= count) return count;
  const void* hit = memchr(bytes + from, value, count - from);
  return hit ? static_cast<size_t>(static_cast<const unsigned char*>(hit) -
                                   bytes)
             : count;
}

// Returns the index of input offset `offset` in a view of `count`
// candidate starts from `at`: 0 before the view, `count` past it.
static size_t index_from(StreamOffset offset, StreamOffset at, size_t count) {
  if (offset <= at) return 0;
  StreamOffset index = offset - at;
  return index < static_cast<StreamOffset>(count) ? static_cast<size_t>(index)
                                                  : count;
}

// Scans from `from` (where the memory of `target` continues) until the
// target's first occurrence is known or no candidate start below `limit`
// is left. Every other remembered pattern whose memory can be carried on
// from `from` is looked for in the same pass, so that the searches of an
// evaluation take each byte of the input from the file once between them.
static void scan(InputStream* input, int target, StreamOffset from,
                 StreamOffset limit) {
  bool tracked[kRememberedPatterns];
  for (int k = 0; k < kRememberedPatterns; ++k) {
    PatternMemory* m = &input->memory[k];
    if (k == target) {
      tracked[k] = true;
    } else if (answers_from(*m, from)) {
      tracked[k] = false;
    } else {
      if (!continues_from(*m, from)) start_memory(m, from);
      tracked[k] = true;
    }
  }
  PatternMemory* goal = &input->memory[target];
  StreamOffset at = from;  // first candidate start not yet examined
  bool reached_end = false;
  // How far the byte searches of the last view showed no 'M' (no tag) and
  // no 0xFF (no end of track): beyond where the scan stopped, often.
  StreamOffset clear_of_m = at, clear_of_ff = at;
  while (!goal->resolved && at < limit) {
    const unsigned char* bytes = nullptr;
    bool ends_input = false;
    size_t held = input_view(input, at, 4, &bytes, &ends_input);
    if (input->failed) return;
    if (held == 0) {
      reached_end = true;
      break;
    }
    // Candidate starts whose pattern bytes all lie in the window; at the
    // end of the input also the last few, which are checked for room.
    size_t count = ends_input ? held : held - 3;
    if (static_cast<StreamOffset>(count) > limit - at) {
      count = static_cast<size_t>(limit - at);
    }
    // A pattern's bytes below its clear_to are known to hold none of it:
    // looking there again would make every short scan cost a window.
    size_t next_m = count, next_ff = count;
    if (tracked[kHeaderIndex] || tracked[kTrackIndex]) {
      StreamOffset look = kNoLimit;
      for (int k = kHeaderIndex; k <= kTrackIndex; ++k) {
        if (tracked[k] && input->memory[k].clear_to < look) {
          look = input->memory[k].clear_to;
        }
      }
      next_m = next_byte(bytes, index_from(look, at, count), count, 'M');
    }
    if (tracked[kEndIndex]) {
      next_ff = next_byte(
          bytes, index_from(input->memory[kEndIndex].clear_to, at, count),
          count, 0xFF);
    }
    size_t done = count;  // candidate starts examined in this view
    while (true) {
      size_t i = next_m < next_ff ? next_m : next_ff;
      if (i >= count) break;
      StreamOffset offset = at + static_cast<StreamOffset>(i);
      if (i == next_m) {
        if (i + 4 <= held && bytes[i + 1] == 'T') {
          if (tracked[kHeaderIndex] && bytes[i + 2] == 'h' &&
              bytes[i + 3] == 'd') {
            resolve(&input->memory[kHeaderIndex], offset);
            tracked[kHeaderIndex] = false;
          } else if (tracked[kTrackIndex] && bytes[i + 2] == 'r' &&
                     bytes[i + 3] == 'k') {
            resolve(&input->memory[kTrackIndex], offset);
            tracked[kTrackIndex] = false;
          }
        }
        next_m = tracked[kHeaderIndex] || tracked[kTrackIndex]
                     ? next_byte(bytes, i + 1, count, 'M')
                     : count;
      }
      if (i == next_ff) {
        if (i + 3 <= held && bytes[i + 1] == 0x2F && bytes[i + 2] == 0x00) {
          resolve(&input->memory[kEndIndex], offset);
          tracked[kEndIndex] = false;
        }
        next_ff =
            tracked[kEndIndex] ? next_byte(bytes, i + 1, count, 0xFF) : count;
      }
      if (goal->resolved) {
        done = i + 1;
        break;
      }
    }
    clear_of_m = at + static_cast<StreamOffset>(next_m);
    clear_of_ff = at + static_cast<StreamOffset>(next_ff);
    at += static_cast<StreamOffset>(done);
    if (ends_input && done == held) reached_end = true;
    if (reached_end) break;
  }
  for (int k = 0; k < kRememberedPatterns; ++k) {
    PatternMemory* m = &input->memory[k];
    if (!tracked[k] || m->resolved) continue;
    // Every candidate start up to the end has been examined.
    if (reached_end) {
      resolve(m, kNotFound);
      continue;
    }
    StreamOffset clear = k == kEndIndex ? clear_of_ff : clear_of_m;
    if (clear < at) clear = at;
    if (m->clear_to < clear) m->clear_to = clear;
  }
}

// Returns the first occurrence of remembered pattern `k` at or after
// `from` that begins before `limit`, or kNotFound.
static StreamOffset find_remembered(InputStream* input, int k,
                                    StreamOffset from, StreamOffset limit) {
  PatternMemory* m = &input->memory[k];
  if (!answers_from(*m, from)) {
    if (!continues_from(*m, from)) start_memory(m, from);
    if (m->clear_to < limit) scan(input, k, m->clear_to, limit);
    if (!m->resolved) return kNotFound;  // nothing before the limit
  }
  return m->found != kNotFound && m->found < limit ? m->found : kNotFound;
}

// Returns the first occurrence of any other pattern at or after `from`
// that begins before `limit`, examining the bytes one candidate at a time.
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

// Common body of the searches: handles the stream's state, then looks.
static StreamOffset search(InputStream* input, const unsigned char* pattern,
                           size_t length, StreamOffset limit) {
  StreamOffset from = input_tell(input);
  if (from < 0) return 0;  // the position cannot be taken
  StreamOffset result = kNotFound;
  if (length == 0 || length > kMinWindowSize) {
    result = kNotFound;
  } else if (input_at_end(input)) {
    // While end of data stands, a read delivers nothing.
    result = kNotFound;
  } else {
    int k = remembered_index(pattern, length);
    result = k >= 0 ? find_remembered(input, k, from, limit)
                    : find_plain(input, pattern, length, from, limit);
  }
  if (input_failed(input)) result = kNotFound;
  input_seek(input, from);
  // A failed stream refuses positioning; end of data still has to go.
  input->at_end = false;
  return result;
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
