#include "report/salvage.h"

#include <cstring>

const char* salvage_rule_name(SalvageRule rule) {
  return rule == SalvageRule::ChunkLengths ? "chunk-lengths"
                                           : "declared-tracks";
}

bool salvage_applies(RejectReason reason) {
  return reason == RejectReason::SurplusTrack ||
         reason == RejectReason::MissingTrack || reason == RejectReason::NoEnd;
}

// What one rule made of the header: an extent's end, none, or a failed
// read.
enum class RuleOutcome { Found, None, ReadFailed };

// Whether the 4 bytes at `offset`, inside [0, size), are `tag`; -1 on a
// failed read.
static int tag_at(ByteWindow* window, StreamOffset offset, StreamOffset size,
                  const char* tag) {
  if (offset < 0 || offset + 4 > size) return 0;
  const unsigned char* bytes;
  const long long got = byte_window_get(window, offset, 4, &bytes);
  if (got < 0) return -1;
  return got == 4 && memcmp(bytes, tag, 4) == 0;
}

// The 32-bit big-endian length field at `offset`; -1 past `size`, -2 on a
// failed read.
static int64_t length_at(ByteWindow* window, StreamOffset offset,
                         StreamOffset size) {
  if (offset + 4 > size) return -1;
  const unsigned char* bytes;
  const long long got = byte_window_get(window, offset, 4, &bytes);
  if (got < 0) return -2;
  if (got < 4) return -1;
  return static_cast<int64_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 |
         bytes[3];
}

// chunk-lengths: the header's length and `tracks` "MTrk" chunks chained
// by their lengths inside [start, size), the last ending in FF 2F 00.
static RuleOutcome chunk_lengths(ByteWindow* window, StreamOffset start,
                                 int tracks, StreamOffset size,
                                 StreamOffset* end) {
  const int64_t header = length_at(window, start + 4, size);
  if (header == -2) return RuleOutcome::ReadFailed;
  if (header < 0) return RuleOutcome::None;
  StreamOffset chunk = start + 8 + header;
  for (int i = 0; i < tracks; ++i) {
    const int tagged = tag_at(window, chunk, size, "MTrk");
    if (tagged < 0) return RuleOutcome::ReadFailed;
    if (!tagged) return RuleOutcome::None;
    const int64_t length = length_at(window, chunk + 4, size);
    if (length == -2) return RuleOutcome::ReadFailed;
    if (length < 3 || length > size - (chunk + 8)) return RuleOutcome::None;
    chunk += 8 + length;
  }
  const unsigned char* bytes;
  if (byte_window_get(window, chunk - 3, 3, &bytes) != 3) {
    return window->failed ? RuleOutcome::ReadFailed : RuleOutcome::None;
  }
  if (bytes[0] != 0xFF || bytes[1] != 0x2F || bytes[2] != 0x00) {
    return RuleOutcome::None;
  }
  *end = chunk;
  return RuleOutcome::Found;
}

// The first `pattern` of `length` bytes that lies wholly in [from, limit);
// kNotFound, or -2 on a failed read.
static StreamOffset find_bytes(ByteWindow* window, StreamOffset from,
                               StreamOffset limit, const char* pattern,
                               size_t length) {
  const StreamOffset step = static_cast<StreamOffset>(length);
  while (from + step <= limit) {
    size_t wanted = static_cast<size_t>(limit - from);
    if (wanted > window->capacity) wanted = window->capacity;
    const unsigned char* bytes;
    const long long got = byte_window_get(window, from, wanted, &bytes);
    if (got < 0) return -2;
    if (got < step) return kNotFound;
    for (long long i = 0; i + step <= got; ++i) {
      if (memcmp(bytes + i, pattern, length) == 0) return from + i;
    }
    if (got < static_cast<long long>(wanted)) return kNotFound;
    from += got - (step - 1);
  }
  return kNotFound;
}

// declared-tracks: `tracks` "MTrk" tags in [start + 12, at), then the
// first FF 2F 00 from 8 past the last one, ending at or before `at`.
static RuleOutcome declared_tracks(ByteWindow* window, StreamOffset start,
                                   int tracks, StreamOffset at,
                                   StreamOffset* end) {
  StreamOffset from = start + 12;
  StreamOffset tag = kNotFound;
  for (int i = 0; i < tracks; ++i) {
    tag = find_bytes(window, from, at, "MTrk", 4);
    if (tag == -2) return RuleOutcome::ReadFailed;
    if (tag == kNotFound) return RuleOutcome::None;
    from = tag + 4;
  }
  const StreamOffset ending = find_bytes(window, tag + 8, at, "\xFF\x2F\0", 3);
  if (ending == -2) return RuleOutcome::ReadFailed;
  if (ending == kNotFound) return RuleOutcome::None;
  *end = ending + 3;
  return RuleOutcome::Found;
}

bool find_salvage(ByteWindow* window, StreamOffset start, int tracks,
                  RejectReason reason, StreamOffset at, StreamOffset size,
                  SalvageExtent* extent) {
  extent->found = false;
  extent->other_found = false;
  if (!salvage_applies(reason) || tracks < 1) return true;
  StreamOffset by_lengths = 0;
  const RuleOutcome lengths =
      chunk_lengths(window, start, tracks, size, &by_lengths);
  if (lengths == RuleOutcome::ReadFailed) return false;
  StreamOffset by_tags = 0;
  RuleOutcome tags = RuleOutcome::None;
  if (reason == RejectReason::SurplusTrack) {
    tags = declared_tracks(window, start, tracks, at, &by_tags);
    if (tags == RuleOutcome::ReadFailed) return false;
  }
  if (lengths == RuleOutcome::Found) {
    *extent = {true, SalvageRule::ChunkLengths, by_lengths,
               tags == RuleOutcome::Found, by_tags};
  } else if (tags == RuleOutcome::Found) {
    *extent = {true, SalvageRule::DeclaredTracks, by_tags, false, 0};
  }
  return true;
}

std::string salvage_file_name(StreamOffset start, SalvageRule rule) {
  // By hand: the C runtimes disagree on printf's long long.
  std::string digits = std::to_string(static_cast<uint64_t>(start));
  digits.insert(0, digits.size() < 20 ? 20 - digits.size() : 0, '0');
  return digits + ".salvaged-" + salvage_rule_name(rule) + ".mid";
}

bool salvage_extraction(const RejectedRecord& record, StreamOffset* start,
                        StreamOffset* end, std::string* name) {
  if (!record.salvage) return false;
  *start = record.start;
  *end = record.salvage->end;
  *name = salvage_file_name(record.start, record.salvage->rule);
  return true;
}
