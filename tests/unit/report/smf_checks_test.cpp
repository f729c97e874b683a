// The chunk and event checks of an accepted file, over small files whose
// every byte is known, read through a window of the report's size and
// through one of a few bytes, which splits every read.
#include "report/smf_checks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input/input_file.h"
#include "report/byte_window.h"
#include "test_files.h"

namespace {

// Where the file starts in the input; its header's tag is there, its
// first track's tag 14 bytes on and that track's data 8 bytes further.
const StreamOffset kStart = 5;
const StreamOffset kData = kStart + 14 + 8;

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) append(&all, part);
  return all;
}

// A file of format 0 whose one track holds `events`.
Bytes one_track(const Bytes& events) {
  return concat({header_chunk(0, 1), track_chunk(events)});
}

// The track chunk of `events` whose length field says `length`.
Bytes track_declaring(const Bytes& events, uint32_t length) {
  Bytes chunk = track_chunk(events);
  for (int i = 0; i < 4; ++i) chunk[4 + i] = (length >> (24 - 8 * i)) & 0xFF;
  return chunk;
}

struct Outcome {
  bool read;
  SmfChecks checks;
};

// Checks `file`, declaring `tracks`, inside an input of a few bytes of junk
// either side, through a window of `capacity` bytes.
Outcome check_file(const Bytes& file, int tracks, size_t capacity) {
  Scratch scratch;
  const std::string path = scratch.dir + "/in.bin";
  write_file(path, concat({junk(kStart, 3), file, junk(4, 4)}));
  InputFile input;
  Outcome outcome = {false, {}};
  if (input_file_open(&input, path.c_str(), false) != InputOpenResult::Opened) {
    ADD_FAILURE() << "cannot open " << path;
    return outcome;
  }
  ByteWindow window;
  EXPECT_TRUE(byte_window_open(&window, &input, capacity));
  std::vector<StreamOffset> tags;
  outcome.read = check_smf(&window, kStart,
                           kStart + static_cast<StreamOffset>(file.size()),
                           tracks, &tags, &outcome.checks);
  input_file_close(&input);
  return outcome;
}

const StreamOffset kOk = -1;

struct Case {
  const char* label;
  Bytes file;
  int tracks;
  StreamOffset chunk_at;  // kOk: the chunks hold
  uint32_t declared;
  int64_t implied;
  StreamOffset event_at;  // kOk: the events read
  const char* problem;
};

std::vector<Case> event_cases() {
  const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
  // Each one-byte message before a byte with its top bit set, which a
  // second data byte would be.
  const Bytes every_kind = concat({
      {0x00, 0x90, 0x3C, 0x40},                 // note on
      {0x10, 0x3C, 0x00},                       // the same, by running status
      {0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c'},  // text
      {0x00, 0xF0, 0x02, 0x7E, 0x7F},           // system exclusive
      {0x00, 0xF7, 0x01, 0xF7},                 // its continuation
      {0x00, 0xC0, 0x05},                       // program change
      {0xFF, 0xFF, 0xFF, 0x7F, 0xB0, 0x07, 0x64},  // the longest delta
      {0x00, 0xD0, 0x10},                          // channel pressure
      {0x83, 0x60, 0xE0, 0x00, 0x40},              // two-byte delta, pitch bend
      end,
  });
  return {
      {"every kind of event", one_track(every_kind), 1, kOk, 0, 0, kOk, ""},
      {"no end of track", one_track({0x00, 0x90, 0x3C, 0x40}), 1, kOk, 0, 0,
       kData + 4, "no end of track"},
      {"delta time of 5 bytes",
       one_track(concat(
           {{0x00, 0x90, 0x3C, 0x40, 0x81, 0x81, 0x81, 0x81, 0x00}, end})),
       1, kOk, 0, 0, kData + 4, "delta time longer than 4 bytes"},
      {"delta time cut by the track's end",
       one_track({0x00, 0x90, 0x3C, 0x40, 0x81}), 1, kOk, 0, 0, kData + 5,
       "event cut by the track's end"},
      {"status cut by the track's end",
       one_track({0x00, 0x90, 0x3C, 0x40, 0x00}), 1, kOk, 0, 0, kData + 5,
       "event cut by the track's end"},
      {"channel data cut by the track's end", one_track({0x00, 0x90, 0x3C}), 1,
       kOk, 0, 0, kData + 1, "event cut by the track's end"},
      {"data byte first", one_track(concat({{0x00, 0x3C, 0x40}, end})), 1, kOk,
       0, 0, kData + 1, "data byte without a running status"},
      {"no running status after a meta event that came first",
       one_track(concat({{0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x40}, end})), 1,
       kOk, 0, 0, kData + 5, "data byte without a running status"},
      {"no running status after system exclusive that came first",
       one_track(concat({{0x00, 0xF0, 0x00, 0x00, 0x3C, 0x40}, end})), 1, kOk,
       0, 0, kData + 4, "data byte without a running status"},
      {"status byte as a note's velocity",
       one_track(concat({{0x00, 0x90, 0x3C, 0x90, 0x40}, end})), 1, kOk, 0, 0,
       kData + 3, "status byte inside a channel message"},
      {"meta type cut by the track's end", one_track({0x00, 0xFF}), 1, kOk, 0,
       0, kData + 1, "event cut by the track's end"},
      {"meta length of 5 bytes",
       one_track(
           concat({{0x00, 0xFF, 0x01, 0x81, 0x81, 0x81, 0x81, 0x00}, end})),
       1, kOk, 0, 0, kData + 3, "meta length longer than 4 bytes"},
      {"meta length up to the track's end, no end of track after it",
       one_track({0x00, 0xFF, 0x01, 0x05, 'a', 0xFF, 0x2F, 0x00, 0x00}), 1, kOk,
       0, 0, kData + 9, "no end of track"},
      {"meta length past the track",
       one_track({0x00, 0xFF, 0x01, 0x06, 'a', 0xFF, 0x2F, 0x00, 0x00}), 1, kOk,
       0, 0, kData + 1, "meta length past the track"},
      {"end of track with data", one_track({0x00, 0xFF, 0x2F, 0x01, 0x00}), 1,
       kOk, 0, 0, kData + 1, "end of track with data"},
      {"events after the end of track",
       one_track(concat({end, {0x00, 0x90, 0x3C, 0x40}})), 1, kOk, 0, 0,
       kData + 4, "events after the end of track"},
      {"system exclusive length of 5 bytes",
       one_track(concat({{0x00, 0xF0, 0x81, 0x81, 0x81, 0x81, 0x00}, end})), 1,
       kOk, 0, 0, kData + 2, "system exclusive length longer than 4 bytes"},
      {"system exclusive length past the track",
       one_track(concat({{0x00, 0xF7, 0x05}, end})), 1, kOk, 0, 0, kData + 1,
       "system exclusive length past the track"},
      {"timing clock in a file", one_track(concat({{0x00, 0xF8}, end})), 1, kOk,
       0, 0, kData + 1, "status byte not allowed in a file"},
      {"song position in a file",
       one_track(concat({{0x00, 0xF2, 0x00, 0x00}, end})), 1, kOk, 0, 0,
       kData + 1, "status byte not allowed in a file"},
  };
}

std::vector<Case> chunk_cases() {
  const Bytes good = {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  const Bytes bad = {0x00, 0xF8, 0x00, 0xFF, 0x2F, 0x00};
  const int64_t size = static_cast<int64_t>(good.size());
  Bytes header_10 = header_chunk(1, 2);
  header_10[7] = 10;
  const StreamOffset second = kStart + 14 + 8 + size;  // the second tag
  return {
      {"two good tracks",
       concat({header_chunk(1, 2), track_chunk(good), track_chunk(good)}), 2,
       kOk, 0, 0, kOk, ""},
      {"header length 10",
       concat({header_10, track_chunk(good), track_chunk(good)}), 2, kStart, 10,
       6, kOk, ""},
      {"first track's length short",
       concat(
           {header_chunk(1, 2), track_declaring(good, 3), track_chunk(good)}),
       2, kStart + 14, 3, size, kOk, ""},
      {"last track's length past the end",
       concat(
           {header_chunk(1, 2), track_chunk(good), track_declaring(good, 99)}),
       2, second, 99, size, kOk, ""},
      {"the second track's problem, at its offset",
       concat({header_chunk(1, 2), track_chunk(good), track_chunk(bad)}), 2,
       kOk, 0, 0, second + 8 + 1, "status byte not allowed in a file"},
      {"only the first problem",
       concat(
           {header_chunk(1, 2), track_chunk(bad), track_chunk({0x00, 0x3C})}),
       2, kOk, 0, 0, kStart + 14 + 8 + 1, "status byte not allowed in a file"},
      // A tag 6 bytes after the one before: its length field holds part of
      // the next tag, and the track has no room for data.
      {"a tag too close to the next",
       concat({header_chunk(1, 2),
               bytes_of("MTrk"),
               {0x00, 0x00},
               track_chunk(good)}),
       2, kStart + 14, 0x00004D54, -2, kStart + 14,
       "track cut before its data"},
      {"length field cut by the file's end",
       concat({header_chunk(0, 1), bytes_of("MTrk"), {0x00, 0x00}}), 1,
       kStart + 14, 0, -2, kStart + 14, "track cut before its data"},
  };
}

void expect_outcome(const Case& c, size_t capacity) {
  SCOPED_TRACE(std::string(c.label) + ", window of " +
               std::to_string(capacity));
  const Outcome outcome = check_file(c.file, c.tracks, capacity);
  ASSERT_TRUE(outcome.read);
  const SmfChecks& checks = outcome.checks;
  EXPECT_EQ(checks.chunks_ok, c.chunk_at == kOk);
  if (c.chunk_at != kOk) {
    EXPECT_EQ(checks.chunk_at, c.chunk_at);
    EXPECT_EQ(checks.chunk_declared, c.declared);
    EXPECT_EQ(checks.chunk_implied, c.implied);
  }
  EXPECT_EQ(checks.events_ok, c.event_at == kOk);
  if (c.event_at != kOk) {
    EXPECT_EQ(checks.event_at, c.event_at);
    EXPECT_STREQ(checks.problem, c.problem);
  }
}

TEST(SmfChecks, EachEventProblemWhereItIs) {
  for (const Case& c : event_cases()) {
    for (size_t capacity : {kFileWindowSize, size_t{5}}) {
      expect_outcome(c, capacity);
    }
  }
}

// Running status carried across meta and system exclusive events, as
// players and mido read it: the events check holds, and a note says where
// it first happened and how often.
TEST(SmfChecks, RunningStatusAcrossMetaAndSysexIsNoted) {
  const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
  struct NoteCase {
    const char* label;
    Bytes events;
    StreamOffset meta_at;  // kOk: no note of the kind
    uint64_t meta_count;
    StreamOffset sysex_at;
    uint64_t sysex_count;
  };
  const std::vector<NoteCase> cases = {
      {"an empty text meta event in between",
       {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3D, 0x64},
       kData + 9,
       1,
       kOk,
       0},
      {"system exclusive in between",
       {0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x00},
       kOk,
       0,
       kData + 9,
       1},
      {"twice after meta, the first place kept",
       {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3D, 0x64, 0x00,
        0xFF, 0x06, 0x00, 0x00, 0x3E, 0x64},
       kData + 9,
       2,
       kOk,
       0},
      {"running status within channel messages only: no note",
       {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00,
        0x80, 0x3C, 0x00},
       kOk,
       0,
       kOk,
       0},
  };
  for (const NoteCase& c : cases) {
    for (size_t capacity : {kFileWindowSize, size_t{5}}) {
      SCOPED_TRACE(std::string(c.label) + ", window of " +
                   std::to_string(capacity));
      const Outcome outcome =
          check_file(one_track(concat({c.events, end})), 1, capacity);
      ASSERT_TRUE(outcome.read);
      const SmfChecks& checks = outcome.checks;
      EXPECT_TRUE(checks.events_ok) << checks.problem;
      const SmfNote& meta =
          checks.notes[static_cast<int>(SmfNoteKind::RunningAfterMeta)];
      const SmfNote& sysex =
          checks.notes[static_cast<int>(SmfNoteKind::RunningAfterSysex)];
      EXPECT_EQ(meta.count, c.meta_count);
      if (c.meta_at != kOk) {
        EXPECT_EQ(meta.at, c.meta_at);
      }
      EXPECT_EQ(sysex.count, c.sysex_count);
      if (c.sysex_at != kOk) {
        EXPECT_EQ(sysex.at, c.sysex_at);
      }
      EXPECT_EQ(smf_checks_have_notes(checks),
                c.meta_count + c.sysex_count > 0);
    }
  }
}

TEST(SmfChecks, ChunkLengthsAgainstTheTags) {
  for (const Case& c : chunk_cases()) {
    for (size_t capacity : {kFileWindowSize, size_t{5}}) {
      expect_outcome(c, capacity);
    }
  }
}

// The input cut after it was opened: its bytes cannot all be read, and
// the checks say so rather than judge the file.
TEST(SmfChecks, ReadFailureIsNoVerdict) {
  Scratch scratch;
  const std::string path = scratch.dir + "/in.bin";
  const Bytes file =
      one_track({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
  write_file(path, concat({junk(kStart, 3), file}));
  InputFile input;
  ASSERT_EQ(input_file_open(&input, path.c_str(), false),
            InputOpenResult::Opened);
  ASSERT_EQ(truncate(path.c_str(), kStart + 16), 0);
  ByteWindow window;
  ASSERT_TRUE(byte_window_open(&window, &input, kFileWindowSize));
  std::vector<StreamOffset> tags;
  SmfChecks checks;
  EXPECT_FALSE(check_smf(&window, kStart,
                         kStart + static_cast<StreamOffset>(file.size()), 1,
                         &tags, &checks));
  input_file_close(&input);
}

}  // namespace
