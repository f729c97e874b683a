#include "pattern_search.h"

#include <cstring>

#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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
  return m.resolved && m.from <= from &&
         (m.found == kNotFound || from <= m.found);
}

// Returns whether memory `m` is an unfinished scan that `from` continues.
static bool continues_from(const PatternMemory& m, StreamOffset from) {
  return !m.resolved && m.from <= from && from <= m.clear_to;
}

static void start_memory(PatternMemory* m, StreamOffset from) {
  m->resolved = false;
  m->from = from;
  m->clear_to = from;
  m->found = kNotFound;
}

static void resolve(PatternMemory* m, StreamOffset found) {
  m->resolved = true;
  m->found = found;
}

// Occurrences found so far while indexing a window.
struct HitLists {
  uint32_t* hits[kIndexedPatterns];
  size_t count[kIndexedPatterns];
};

// Records the tag, if any, that begins at window offset `i`.
static inline void examine_start(const unsigned char* w, size_t length,
                                 size_t i, HitLists* found) {
  if (i + 4 <= length && w[i] == 'M' && w[i + 1] == 'T') {
    if (w[i + 2] == 'h' && w[i + 3] == 'd') {
      found->hits[kHeaderIndex][found->count[kHeaderIndex]++] =
          static_cast<uint32_t>(i);
    } else if (w[i + 2] == 'r' && w[i + 3] == 'k') {
      found->hits[kTrackIndex][found->count[kTrackIndex]++] =
          static_cast<uint32_t>(i);
    }
  }
}

#if defined(__SSE2__) && defined(__GNUC__)
#define SMFCARVE_VECTOR_SEARCH 1

// The vector loops look for the first two bytes of a pattern ("MT" for the
// tags, FF 2F for the end of track) at every candidate start, so that
// random data yields almost no starts to examine. Their second load reads
// one byte past the block, so they stop where that byte would leave the
// window; each returns where it stopped, or where it found what it wanted.

// Indexes the tags among candidate starts [0, count).
static size_t index_sse2(const unsigned char* w, size_t length, size_t count,
                         HitLists* found) {
  const __m128i firsts = _mm_set1_epi8('M');
  const __m128i seconds = _mm_set1_epi8('T');
  size_t end = count < length ? count : length - 1;
  size_t i = 0;
  for (; i + 16 <= end; i += 16) {
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    __m128i second =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i + 1));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpeq_epi8(first, firsts), _mm_cmpeq_epi8(second, seconds))));
    while (mask) {
      examine_start(w, length, i + static_cast<size_t>(__builtin_ctz(mask)),
                    found);
      mask &= mask - 1;
    }
  }
  return i;
}

__attribute__((target("avx2"))) static size_t index_avx2(const unsigned char* w,
                                                         size_t length,
                                                         size_t count,
                                                         HitLists* found) {
  const __m256i firsts = _mm256_set1_epi8('M');
  const __m256i seconds = _mm256_set1_epi8('T');
  size_t end = count < length ? count : length - 1;
  size_t i = 0;
  // Sixty-four starts a step, one branch for all of them: most steps of a
  // dump hold no "MT".
  for (; i + 64 <= end; i += 64) {
    const __m256i* at = reinterpret_cast<const __m256i*>(w + i);
    const __m256i* next = reinterpret_cast<const __m256i*>(w + i + 1);
    __m256i low =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(at), firsts),
                         _mm256_cmpeq_epi8(_mm256_loadu_si256(next), seconds));
    __m256i high = _mm256_and_si256(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), firsts),
        _mm256_cmpeq_epi8(_mm256_loadu_si256(next + 1), seconds));
    __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any)) continue;
    uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
                    (static_cast<uint64_t>(
                         static_cast<uint32_t>(_mm256_movemask_epi8(high)))
                     << 32);
    while (mask) {
      examine_start(w, length, i + static_cast<size_t>(__builtin_ctzll(mask)),
                    found);
      mask &= mask - 1;
    }
  }
  return i;
}

// Returns the first candidate start in [from, count) that holds the whole
// end-of-track event, or where the vector loop stopped looking.
static size_t first_end_sse2(const unsigned char* w, size_t length, size_t from,
                             size_t count, bool* hit) {
  const __m128i firsts = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i seconds = _mm_set1_epi8(0x2F);
  size_t end = count < length ? count : length - 1;
  size_t i = from;
  for (; i + 16 <= end; i += 16) {
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    __m128i second =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i + 1));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpeq_epi8(first, firsts), _mm_cmpeq_epi8(second, seconds))));
    while (mask) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (at + 3 <= length && w[at + 2] == 0x00) {
        *hit = true;
        return at;
      }
      mask &= mask - 1;
    }
  }
  *hit = false;
  return i;
}

__attribute__((target("avx2"))) static size_t first_end_avx2(
    const unsigned char* w, size_t length, size_t from, size_t count,
    bool* hit) {
  const __m256i firsts = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i seconds = _mm256_set1_epi8(0x2F);
  size_t end = count < length ? count : length - 1;
  size_t i = from;
  for (; i + 32 <= end; i += 32) {
    __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    __m256i second =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i + 1));
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
        _mm256_cmpeq_epi8(first, firsts), _mm256_cmpeq_epi8(second, seconds))));
    while (mask) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (at + 3 <= length && w[at + 2] == 0x00) {
        *hit = true;
        return at;
      }
      mask &= mask - 1;
    }
  }
  *hit = false;
  return i;
}

// SMFCARVE_NO_AVX2 holds a build to the SSE2 loops, so that tests can run
// them on machines that have AVX2.
static bool have_avx2() {
#ifdef SMFCARVE_NO_AVX2
  return false;
#else
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
#endif
}
#endif

// Finds every whole occurrence of the tags among the window's candidate
// starts.
static void build_index(InputStream* input) {
  WindowIndex* index = &input->index;
  const unsigned char* w = input->window;
  size_t length = input->window_length;
  // Near the window's end a tag may continue in the next window; those
  // starts are indexed with the next window, unless the input ends here.
  size_t count = input->window_reaches_end ? length : length - 3;
  HitLists found;
  for (int k = 0; k < kIndexedPatterns; ++k) {
    found.hits[k] = index->hits[k];
    found.count[k] = 0;
  }
  size_t i = 0;
#ifdef SMFCARVE_VECTOR_SEARCH
  i = have_avx2() ? index_avx2(w, length, count, &found)
                  : index_sse2(w, length, count, &found);
#endif
  for (; i < count; ++i) {
    if (w[i] == 'M') examine_start(w, length, i, &found);
  }
  for (int k = 0; k < kIndexedPatterns; ++k) {
    index->hit_count[k] = found.count[k];
    index->cursor[k] = 0;
  }
  index->covered = count;
  index->built = true;
}

// Returns the first candidate start in [from, count) of the bytes `w`
// (`length` of them) that holds the whole end-of-track event, or `count`.
static size_t first_end(const unsigned char* w, size_t length, size_t from,
                        size_t count) {
  size_t i = from;
#ifdef SMFCARVE_VECTOR_SEARCH
  bool hit = false;
  i = have_avx2() ? first_end_avx2(w, length, from, count, &hit)
                  : first_end_sse2(w, length, from, count, &hit);
  if (hit) return i < count ? i : count;
#endif
  for (; i < count; ++i) {
    if (w[i] == 0xFF && i + 3 <= length && w[i + 1] == 0x2F &&
        w[i + 2] == 0x00) {
      return i;
    }
  }
  return count;
}

// Returns the index of the first of hits[low, high) at or after `from`,
// `high` when there is none.
static size_t first_at_or_after(const uint32_t* hits, size_t low, size_t high,
                                size_t from) {
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (hits[mid] < from) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// Returns the position in the window of the first indexed occurrence of
// pattern `k` at or after window offset `from`, or `covered` when none.
// Searches mostly move forwards by one occurrence, so the previous answer
// is the place to start from.
static inline size_t next_hit(WindowIndex* index, int k, size_t from) {
  const uint32_t* hits = index->hits[k];
  size_t n = index->hit_count[k];
  size_t c = index->cursor[k] < n ? index->cursor[k] : n;
  if (c > 0 && hits[c - 1] >= from) {
    c = first_at_or_after(hits, 0, c, from);  // backwards: seldom
  } else if (c < n && hits[c] < from) {
    ++c;  // the usual step: on to the next occurrence
    if (c < n && hits[c] < from) {
      // Further still: gallop, then search the last stride, so that a
      // step costs what the distance it covers is worth.
      size_t low = c + 1;
      for (size_t stride = 1;; stride *= 2) {
        size_t probe = low + stride - 1;
        if (probe >= n || hits[probe] >= from) {
          c = first_at_or_after(hits, low, probe < n ? probe + 1 : n, from);
          break;
        }
        low = probe + 1;
      }
    }
  }
  index->cursor[k] = c;
  return c < n ? hits[c] : index->covered;
}

// Scans from `from` (where the memory of tag `target` continues) until
// the target's first occurrence is known or no candidate start below
// `limit` is left. The memory of the other tag is carried along over every
// window the scan indexes, so that the tag searches of an evaluation take
// each byte of the input from the file once between them.
static void scan(InputStream* input, int target, StreamOffset from,
                 StreamOffset limit) {
  for (int k = 0; k < kIndexedPatterns; ++k) {
    PatternMemory* m = &input->memory[k];
    if (k != target && !answers_from(*m, from) && !continues_from(*m, from)) {
      start_memory(m, from);
    }
  }
  PatternMemory* goal = &input->memory[target];
  StreamOffset at = from;  // first candidate start not yet examined
  while (!goal->resolved && at < limit) {
    const unsigned char* bytes = nullptr;
    bool ends_input = false;
    size_t held = input_view(input, at, 4, &bytes, &ends_input);
    if (input->failed) return;
    if (held == 0) {
      // At or past the end: nothing begins from here on.
      for (int k = 0; k < kIndexedPatterns; ++k) {
        PatternMemory* m = &input->memory[k];
        if (!m->resolved && m->from <= m->clear_to && m->clear_to >= at) {
          resolve(m, kNotFound);
        }
      }
      return;
    }
    WindowIndex* index = &input->index;
    if (!index->built) build_index(input);
    StreamOffset window_start = input->window_start;
    StreamOffset covered_end =
        window_start + static_cast<StreamOffset>(index->covered);
    bool covers_end = input->window_reaches_end;
    for (int k = 0; k < kIndexedPatterns; ++k) {
      PatternMemory* m = &input->memory[k];
      // Carry on every unfinished memory that this window continues.
      if (m->resolved || m->clear_to < window_start ||
          m->clear_to > covered_end) {
        continue;
      }
      size_t hit =
          next_hit(index, k, static_cast<size_t>(m->clear_to - window_start));
      if (hit < index->covered) {
        resolve(m, window_start + static_cast<StreamOffset>(hit));
      } else if (covers_end) {
        resolve(m, kNotFound);
      } else {
        m->clear_to = covered_end;
      }
    }
    if (goal->resolved) return;
    at = goal->clear_to;
  }
}

// Scans from `from` (where the memory of the end-of-track event continues)
// until its first occurrence is known or no candidate start below `limit`
// is left. The event is looked for once per candidate, close to where the
// candidate's last track ends, so a byte search from there beats indexing
// whole windows for it.
static void scan_for_end(InputStream* input, StreamOffset from,
                         StreamOffset limit) {
  PatternMemory* m = &input->memory[kEndIndex];
  StreamOffset at = from;
  while (at < limit) {
    const unsigned char* bytes = nullptr;
    bool ends_input = false;
    size_t held = input_view(input, at, 3, &bytes, &ends_input);
    if (input->failed) return;
    if (held == 0) {
      resolve(m, kNotFound);
      return;
    }
    // Starts with all three bytes held; at the end, the last ones too.
    size_t count = ends_input ? held : held - 2;
    if (static_cast<StreamOffset>(count) > limit - at) {
      count = static_cast<size_t>(limit - at);
    }
    size_t hit = first_end(bytes, held, 0, count);
    if (hit < count) {
      resolve(m, at + static_cast<StreamOffset>(hit));
      return;
    }
    at += static_cast<StreamOffset>(count);
    if (ends_input && count == held) {
      resolve(m, kNotFound);
      return;
    }
    m->clear_to = at;
  }
}

// Returns `found` when it begins before `limit`, kNotFound otherwise.
static inline StreamOffset before_limit(StreamOffset found,
                                        StreamOffset limit) {
  return found != kNotFound && found < limit ? found : kNotFound;
}

// Answers a search for remembered pattern `k` from `from` without reading,
// when its memory or the index of the window `from` lies in can: sets
// `*result` and returns true. Most of a run's searches end here.
static inline bool answer_at_hand(InputStream* input, int k, StreamOffset from,
                                  StreamOffset limit, StreamOffset* result) {
  PatternMemory* m = &input->memory[k];
  if (answers_from(*m, from)) {
    *result = before_limit(m->found, limit);
    return true;
  }
  WindowIndex* index = &input->index;
  StreamOffset into_window = from - input->window_start;
  if (k == kEndIndex || !index->built || into_window < 0 ||
      static_cast<uint64_t>(into_window) >= index->covered) {
    return false;
  }
  size_t hit = next_hit(index, k, static_cast<size_t>(into_window));
  if (hit >= index->covered) return false;
  start_memory(m, from);
  resolve(m, input->window_start + static_cast<StreamOffset>(hit));
  *result = before_limit(m->found, limit);
  return true;
}

// Returns the first occurrence of remembered pattern `k` at or after
// `from` that begins before `limit`, or kNotFound.
static StreamOffset find_remembered(InputStream* input, int k,
                                    StreamOffset from, StreamOffset limit) {
  StreamOffset result = kNotFound;
  if (answer_at_hand(input, k, from, limit, &result)) return result;
  PatternMemory* m = &input->memory[k];
  if (!continues_from(*m, from)) start_memory(m, from);
  if (m->clear_to < limit) {
    if (k == kEndIndex) {
      scan_for_end(input, m->clear_to, limit);
    } else {
      scan(input, k, m->clear_to, limit);
    }
  }
  // Unresolved, the memory knows there is nothing before the limit.
  return m->resolved ? before_limit(m->found, limit) : kNotFound;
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

// The searches that must read or index the window, and every case out of
// the ordinary.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
static StreamOffset
search_further(InputStream* input, const unsigned char* pattern, size_t length,
               StreamOffset limit) {
  if (input_failed(input)) return 0;  // the position cannot be taken
  if (input->at_end || length == 0 || length > kMinWindowSize) {
    // While end of data stands, a read delivers nothing; the search still
    // clears it, as the repositioning at its end would.
    input->at_end = false;
    return kNotFound;
  }
  StreamOffset from = input->position;
  int k = remembered_index(pattern, length);
  StreamOffset result = k >= 0
                            ? find_remembered(input, k, from, limit)
                            : find_plain(input, pattern, length, from, limit);
  // The search looks through the window only, so the position is still
  // `from`; a read that failed meanwhile makes the answer worthless.
  return input_failed(input) ? kNotFound : result;
}

// Common body of the searches: the tool's own tags, known by address, are
// answered inline when they can be.
static inline StreamOffset search(InputStream* input,
                                  const unsigned char* pattern, size_t length,
                                  StreamOffset limit) {
  int k = -1;
  if (pattern == kHeaderTag && length == 4) {
    k = kHeaderIndex;
  } else if (pattern == kTrackTag && length == 4) {
    k = kTrackIndex;
  } else if (pattern == kEndOfTrack && length == 3) {
    k = kEndIndex;
  }
  StreamOffset result = kNotFound;
  if (k >= 0 && !input->failed && !input->at_end &&
      answer_at_hand(input, k, input->position, limit, &result)) {
    return result;
  }
  return search_further(input, pattern, length, limit);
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
