#include "report/smf_checks.h"

#include <cstring>

const char* smf_note_text(SmfNoteKind kind) {
  switch (kind) {
    case SmfNoteKind::RunningAfterMeta:
      return "running status after a meta event";
    case SmfNoteKind::RunningAfterSysex:
      return "running status after a system exclusive message";
  }
  return "?";
}

bool smf_checks_have_notes(const SmfChecks& checks) {
  for (const SmfNote& note : checks.notes) {
    if (note.count > 0) return true;
  }
  return false;
}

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

// A track's events as they are read: where the reading is, where the
// track's data ends, the running status (0: none) and, once a meta or
// system exclusive event came after it, which (-1: none; else a
// SmfNoteKind). The steps that read
// them are inlined into read_events, whose reader then stays in registers:
// its loop runs once per byte of every accepted file.
struct EventReader {
  ByteWindow* window;
  StreamOffset at;
  StreamOffset limit;
  int running;
  int carried;
  SmfChecks* checks;
};

// Notes that a data byte at `at` takes the running status across the
// event of `kind`.
static void note_carried(SmfChecks* checks, int kind, StreamOffset at) {
  SmfNote& note = checks->notes[kind];
  if (note.count++ == 0) note.at = at;
}

// What reading one event came to.
enum class EventRead { Next, TrackEnded, Problem };

// Sets the first problem of the events in `*checks`; returns false, for
// the readers to return.
static bool event_problem(SmfChecks* checks, StreamOffset where,
                          const char* text) {
  checks->events_ok = false;
  checks->event_at = where;
  checks->problem = text;
  return false;
}

// Reads the variable-length number of at most 4 bytes at reader->at into
// `*value`; `too_long` names the problem of a longer one.
static inline __attribute__((always_inline)) bool read_number(
    EventReader* reader, uint32_t* value, const char* too_long) {
  *value = 0;
  for (int count = 0;; ++count) {
    const StreamOffset at = reader->at;
    if (at >= reader->limit) {
      return event_problem(reader->checks, at, "event cut by the track's end");
    }
    const int byte = byte_window_at(reader->window, at);
    if (byte < 0) return event_problem(reader->checks, at, "input unreadable");
    if (count == 3 && (byte & 0x80)) {
      return event_problem(reader->checks, at - 3, too_long);
    }
    ++reader->at;
    *value = *value << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
}

// Reads the status byte at reader->at into `*status`, or takes the running
// status where a data byte stands there.
static inline __attribute__((always_inline)) bool read_status(
    EventReader* reader, int* status) {
  const StreamOffset at = reader->at;
  if (at >= reader->limit) {
    return event_problem(reader->checks, at, "event cut by the track's end");
  }
  *status = byte_window_at(reader->window, at);
  if (*status < 0) return event_problem(reader->checks, at, "input unreadable");
  if (*status & 0x80) {
    ++reader->at;
  } else if (reader->running) {
    *status = reader->running;
    if (reader->carried >= 0) {
      note_carried(reader->checks, reader->carried, at);
      reader->carried = -1;
    }
  } else {
    return event_problem(reader->checks, at,
                         "data byte without a running status");
  }
  return true;
}

// Reads the data bytes of the channel message `status` that begins at
// `event`; it becomes the running status.
static inline __attribute__((always_inline)) bool read_channel_data(
    EventReader* reader, StreamOffset event, int status) {
  reader->running = status;
  reader->carried = -1;
  const int kind = status & 0xF0;
  const int data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
  for (int i = 0; i < data; ++i) {
    const StreamOffset at = reader->at;
    if (at >= reader->limit) {
      return event_problem(reader->checks, event,
                           "event cut by the track's end");
    }
    const int byte = byte_window_at(reader->window, at);
    if (byte < 0) return event_problem(reader->checks, at, "input unreadable");
    if (byte & 0x80) {
      return event_problem(reader->checks, at,
                           "status byte inside a channel message");
    }
    ++reader->at;
  }
  return true;
}

// Reads the type, length and data of the meta event that begins at
// `event`; the end of track must be empty and the track's last event.
static inline __attribute__((always_inline)) EventRead read_meta(
    EventReader* reader, StreamOffset event) {
  if (reader->running) {
    reader->carried = static_cast<int>(SmfNoteKind::RunningAfterMeta);
  }
  if (reader->at >= reader->limit) {
    event_problem(reader->checks, event, "event cut by the track's end");
    return EventRead::Problem;
  }
  const int type = byte_window_at(reader->window, reader->at);
  if (type < 0) {
    event_problem(reader->checks, reader->at, "input unreadable");
    return EventRead::Problem;
  }
  ++reader->at;
  uint32_t length;
  if (!read_number(reader, &length, "meta length longer than 4 bytes")) {
    return EventRead::Problem;
  }
  if (static_cast<StreamOffset>(length) > reader->limit - reader->at) {
    event_problem(reader->checks, event, "meta length past the track");
    return EventRead::Problem;
  }
  reader->at += length;
  if (type != 0x2F) return EventRead::Next;
  if (length != 0) {
    event_problem(reader->checks, event, "end of track with data");
  } else if (reader->at != reader->limit) {
    event_problem(reader->checks, reader->at, "events after the end of track");
  } else {
    return EventRead::TrackEnded;
  }
  return EventRead::Problem;
}

// Reads the length and data of the system exclusive message (F0 or F7)
// that begins at `event`.
static inline __attribute__((always_inline)) bool read_sysex(
    EventReader* reader, StreamOffset event) {
  if (reader->running) {
    reader->carried = static_cast<int>(SmfNoteKind::RunningAfterSysex);
  }
  uint32_t length;
  if (!read_number(reader, &length,
                   "system exclusive length longer than 4 bytes")) {
    return false;
  }
  if (static_cast<StreamOffset>(length) > reader->limit - reader->at) {
    return event_problem(reader->checks, event,
                         "system exclusive length past the track");
  }
  reader->at += length;
  return true;
}

// Reads one event, its delta time first.
static inline __attribute__((always_inline)) EventRead read_event(
    EventReader* reader) {
  uint32_t delta;
  if (!read_number(reader, &delta, "delta time longer than 4 bytes")) {
    return EventRead::Problem;
  }
  const StreamOffset event = reader->at;
  int status;
  if (!read_status(reader, &status)) return EventRead::Problem;
  bool read;
  if (status < 0xF0) {
    read = read_channel_data(reader, event, status);
  } else if (status == 0xFF) {
    return read_meta(reader, event);
  } else if (status == 0xF0 || status == 0xF7) {
    read = read_sysex(reader, event);
  } else {
    read = event_problem(reader->checks, event,
                         "status byte not allowed in a file");
  }
  return read ? EventRead::Next : EventRead::Problem;
}

// Reads the events of the track whose data is [from, limit); sets the
// problem in `*checks` and returns false at the first one.
static bool read_events(ByteWindow* window, StreamOffset from,
                        StreamOffset limit, SmfChecks* checks) {
  EventReader reader = {window, from, limit, 0, -1, checks};
  for (;;) {
    if (reader.at >= limit) {
      return event_problem(reader.checks, limit, "no end of track");
    }
    const EventRead read = read_event(&reader);
    if (read != EventRead::Next) return read == EventRead::TrackEnded;
  }
}

// Holds the length field of the chunk whose tag is at `chunk` against
// where the next tag, at `next`, says it ends; the first wrong one goes
// into `*checks`.
static void check_chunk(ByteWindow* window, StreamOffset chunk,
                        StreamOffset next, StreamOffset end,
                        SmfChecks* checks) {
  if (!checks->chunks_ok) return;
  const int64_t declared = length_field(window, chunk + 4, end);
  const int64_t implied = next - (chunk + 8);
  if (declared != implied) {
    checks->chunks_ok = false;
    checks->chunk_at = chunk;
    checks->chunk_declared = declared < 0 ? 0 : static_cast<uint32_t>(declared);
    checks->chunk_implied = implied;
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
  for (SmfNote& note : checks->notes) note = {0, 0};
  // The track tags as the scan took them: each the first from 4 past the
  // one before, the first from the end of the header's fields. Here, not
  // in a function of their own: with one, the optimizer leaves the event
  // loop below fewer registers, and it runs slower.
  track_tags->clear();
  StreamOffset from = start + 12;
  for (int i = 0; i < tracks; ++i) {
    const StreamOffset tag = find_track_tag(window, from, end);
    if (tag == -2) return false;
    if (tag == kNotFound) break;  // not for an accepted file
    track_tags->push_back(tag);
    from = tag + 4;
  }
  const size_t count = track_tags->size();
  check_chunk(window, start, count > 0 ? (*track_tags)[0] : end, end, checks);
  for (size_t i = 0; i < count; ++i) {
    const StreamOffset tag = (*track_tags)[i];
    const StreamOffset next = i + 1 < count ? (*track_tags)[i + 1] : end;
    check_chunk(window, tag, next, end, checks);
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
  return !window->failed;
}
