#include "report/smf_checks.h"

#include <cstring>

// The first "MTrk" that begins in [from, end - 3), or kNotFound; -2 when
// reading failed.
static StreamOffset find_track_tag(ByteWindow* window, StreamOffset from,
                                   StreamOffset end) {
  while (from + 4 <= end) {
    const unsigned char* bytes;
    size_t wanted = static_cast<size_t>(end - from);
    if (wanted > window->capacity) wanted = window->capacity;
    const long long got = byte_window_get(window, from, wanted, &bytes);
    if (got < 0) return -2;
    if (got < 4) return kNotFound;
    const unsigned char* at = bytes;
    const unsigned char* last = bytes + got - 4;
    while (at <= last) {
      at = static_cast<const unsigned char*>(
          memchr(at, 'M', static_cast<size_t>(last - at) + 1));
      if (!at) break;
      if (memcmp(at, "MTrk", 4) == 0) return from + (at - bytes);
      ++at;
    }
    if (got < static_cast<long long>(wanted)) return kNotFound;
    from += got - 3;
  }
  return kNotFound;
}

// The 32-bit big-endian number at `offset`, -1 past the end or on a
// failure.
static int64_t length_field(ByteWindow* window, StreamOffset offset,
                            StreamOffset end) {
  if (offset + 4 > end) return -1;
  int64_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int byte = byte_window_at(window, offset + i);
    if (byte < 0) return -1;
    value = value << 8 | byte;
  }
  return value;
}

// Reads the events of the track whose data is [from, limit); sets the
// problem in `*checks` and returns false at the first one.
static bool read_events(ByteWindow* window, StreamOffset from,
                        StreamOffset limit, SmfChecks* checks) {
  StreamOffset at = from;
  int running = 0;
  auto problem = [checks](StreamOffset where, const char* text) {
    checks->events_ok = false;
    checks->event_at = where;
    checks->problem = text;
    return false;
  };
  // A variable-length number of at most 4 bytes at `at`.
  auto number = [&](uint32_t* value, const char* too_long) {
    *value = 0;
    for (int count = 0;; ++count) {
      if (at >= limit) return problem(at, "event cut by the track's end");
      const int byte = byte_window_at(window, at);
      if (byte < 0) return problem(at, "input unreadable");
      if (count == 3 && (byte & 0x80)) return problem(at - 3, too_long);
      ++at;
      *value = *value << 7 | (byte & 0x7F);
      if (!(byte & 0x80)) return true;
    }
  };
  for (;;) {
    if (at >= limit) return problem(limit, "no end of track");
    uint32_t delta;
    if (!number(&delta, "delta time longer than 4 bytes")) return false;
    const StreamOffset event = at;
    if (at >= limit) return problem(at, "event cut by the track's end");
    int status = byte_window_at(window, at);
    if (status < 0) return problem(at, "input unreadable");
    if (status & 0x80) {
      ++at;
    } else if (running) {
      status = running;
    } else {
      return problem(at, "data byte without a running status");
    }
    if (status < 0xF0) {
      running = status;
      const int kind = status & 0xF0;
      const int data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
      for (int i = 0; i < data; ++i) {
        if (at >= limit) return problem(event, "event cut by the track's end");
        const int byte = byte_window_at(window, at);
        if (byte < 0) return problem(at, "input unreadable");
        if (byte & 0x80) {
          return problem(at, "status byte inside a channel message");
        }
        ++at;
      }
    } else if (status == 0xFF) {
      running = 0;
      if (at >= limit) return problem(event, "event cut by the track's end");
      const int type = byte_window_at(window, at);
      if (type < 0) return problem(at, "input unreadable");
      ++at;
      uint32_t length;
      if (!number(&length, "meta length longer than 4 bytes")) return false;
      if (static_cast<StreamOffset>(length) > limit - at) {
        return problem(event, "meta length past the track");
      }
      at += length;
      if (type == 0x2F) {
        if (length != 0) return problem(event, "end of track with data");
        if (at != limit) return problem(at, "events after the end of track");
        return true;
      }
    } else if (status == 0xF0 || status == 0xF7) {
      running = 0;
      uint32_t length;
      if (!number(&length, "system exclusive length longer than 4 bytes")) {
        return false;
      }
      if (static_cast<StreamOffset>(length) > limit - at) {
        return problem(event, "system exclusive length past the track");
      }
      at += length;
    } else {
      return problem(event, "status byte not allowed in a file");
    }
  }
}

bool check_smf(ByteWindow* window, StreamOffset start, StreamOffset end,
               int tracks, std::vector<StreamOffset>* track_tags,
               SmfChecks* checks) {
  checks->chunks_ok = true;
  checks->events_ok = true;
  checks->chunk_at = checks->event_at = 0;
  checks->chunk_declared = 0;
  checks->chunk_implied = 0;
  checks->problem = "";
  // The track tags as the scan took them: each the first from 4 past the
  // one before, the first from the end of the header's fields.
  track_tags->clear();
  StreamOffset from = start + 12;
  for (int i = 0; i < tracks; ++i) {
    const StreamOffset tag = find_track_tag(window, from, end);
    if (tag == -2) return false;
    if (tag == kNotFound) break;  // not for an accepted file
    track_tags->push_back(tag);
    from = tag + 4;
  }
  // Each chunk from its tag at `chunk`, its length field, and where the
  // next tag says it ends.
  auto check_chunk = [&](StreamOffset chunk, StreamOffset next) {
    if (!checks->chunks_ok) return;
    const int64_t declared = length_field(window, chunk + 4, end);
    const int64_t implied = next - (chunk + 8);
    if (declared != implied) {
      checks->chunks_ok = false;
      checks->chunk_at = chunk;
      checks->chunk_declared =
          declared < 0 ? 0 : static_cast<uint32_t>(declared);
      checks->chunk_implied = implied;
    }
  };
  const size_t count = track_tags->size();
  check_chunk(start, count > 0 ? (*track_tags)[0] : end);
  for (size_t i = 0; i < count; ++i) {
    const StreamOffset tag = (*track_tags)[i];
    const StreamOffset next = i + 1 < count ? (*track_tags)[i + 1] : end;
    check_chunk(tag, next);
    if (checks->events_ok) {
      // By the tags: where the lengths are wrong they say no more.
      if (tag + 8 > next) {
        checks->events_ok = false;
        checks->event_at = tag;
        checks->problem = "track cut before its data";
      } else {
        read_events(window, tag + 8, next, checks);
      }
    }
  }
  if (window->failed) return false;
  return true;
}
