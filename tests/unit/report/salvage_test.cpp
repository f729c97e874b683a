// The salvage rules over small inputs whose every byte is known: which
// rule gives an extent, where it ends, and where none may.
#include "report/salvage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_file.h"
#include "report/byte_window.h"
#include "test_files.h"

namespace {

// Where the header starts in the input.
const StreamOffset kStart = 3;
const StreamOffset kNone = -1;

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) append(&all, part);
  return all;
}

const Bytes kEvents = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C,
                       0x00, 0x00, 0xFF, 0x2F, 0x00};

// The track chunk of `events` whose length field says `length`.
Bytes track_declaring(const Bytes& events, uint32_t length) {
  Bytes chunk = track_chunk(events);
  for (int i = 0; i < 4; ++i) chunk[4 + i] = (length >> (24 - 8 * i)) & 0xFF;
  return chunk;
}

struct Case {
  const char* label;
  Bytes after_junk;  // the input from kStart on
  int tracks;
  RejectReason reason;
  StreamOffset at;                 // the offset that decided the rejection
  StreamOffset chunk_lengths_end;  // kNone: that rule gives nothing
  StreamOffset declared_tracks_end;
};

std::vector<Case> cases() {
  const Bytes track = track_chunk(kEvents);  // 19 bytes
  const StreamOffset one = kStart + 14 + 19;
  const StreamOffset two = one + 19;
  const Bytes stray = track_chunk(kEvents);
  return {
      {"surplus: an intact file, then another file's track",
       concat({header_chunk(1, 2), track, track, stray}), 2,
       RejectReason::SurplusTrack, two, two, two},
      {"surplus: lengths wrong, the tags still say where",
       concat({header_chunk(0, 1), track_declaring(kEvents, 50), stray}), 1,
       RejectReason::SurplusTrack, one, kNone, one},
      {"surplus: no end of track before the surplus tag",
       concat(
           {header_chunk(0, 1), track_chunk({0x00, 0x90, 0x3C, 0x40}), stray}),
       1, RejectReason::SurplusTrack, kStart + 14 + 12, kNone, kNone},
      {"missing: the chain holds where the tags ran out",
       concat({header_chunk(1, 2), track, track}), 2,
       RejectReason::MissingTrack, kNone, two, kNone},
      {"missing: the second chunk is not a track",
       concat({header_chunk(1, 2),
               track,
               bytes_of("XTrk"),
               {0, 0, 0, 11},
               kEvents}),
       2, RejectReason::MissingTrack, kNone, kNone, kNone},
      {"no-end: the last chunk ends otherwise",
       concat({header_chunk(0, 1),
               track_chunk({0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 0x3C, 0x40})}),
       1, RejectReason::NoEnd, kNone, kNone, kNone},
      {"no-end: a length past the input's end",
       concat({header_chunk(0, 1), track_declaring(kEvents, 12)}), 1,
       RejectReason::NoEnd, kNone, kNone, kNone},
      {"header length of 8: the chunk follows it",
       concat({bytes_of("MThd"),
               {0, 0, 0, 8, 0, 0, 0, 1, 0, 96, 0xAA, 0xBB},
               track}),
       1, RejectReason::NoEnd, kNone, kStart + 16 + 19, kNone},
      {"cut is never salvaged", concat({header_chunk(1, 2), track, track}), 2,
       RejectReason::Cut, kNone, kNone, kNone},
  };
}

TEST(Salvage, EachRuleWhereItHolds) {
  for (const Case& c : cases()) {
    for (size_t capacity : {kHeaderWindowSize, size_t{5}}) {
      SCOPED_TRACE(std::string(c.label) + ", window of " +
                   std::to_string(capacity));
      Scratch scratch;
      const std::string path = scratch.dir + "/in.bin";
      const Bytes input = concat({junk(kStart, 2), c.after_junk});
      write_file(path, input);
      InputFile file;
      ASSERT_EQ(input_file_open(&file, path.c_str(), false),
                InputOpenResult::Opened);
      ByteWindow window;
      ASSERT_TRUE(byte_window_open(&window, &file, capacity));
      SalvageExtent extent;
      ASSERT_TRUE(find_salvage(&window, kStart, c.tracks, c.reason, c.at,
                               static_cast<StreamOffset>(input.size()),
                               &extent));
      input_file_close(&file);
      // chunk-lengths first where both hold; the other's end beside it.
      if (c.chunk_lengths_end != kNone) {
        ASSERT_TRUE(extent.found);
        EXPECT_EQ(extent.rule, SalvageRule::ChunkLengths);
        EXPECT_EQ(extent.end, c.chunk_lengths_end);
        EXPECT_EQ(extent.other_found, c.declared_tracks_end != kNone);
        if (extent.other_found) {
          EXPECT_EQ(extent.other_end, c.declared_tracks_end);
        }
      } else if (c.declared_tracks_end != kNone) {
        ASSERT_TRUE(extent.found);
        EXPECT_EQ(extent.rule, SalvageRule::DeclaredTracks);
        EXPECT_EQ(extent.end, c.declared_tracks_end);
        EXPECT_FALSE(extent.other_found);
      } else {
        EXPECT_FALSE(extent.found);
      }
    }
  }
}

TEST(Salvage, NamesSortInInputOrderAndTellTheRule) {
  EXPECT_EQ(salvage_file_name(123456, SalvageRule::ChunkLengths),
            "00000000000000123456.salvaged-chunk-lengths.mid");
  EXPECT_EQ(salvage_file_name(INT64_MAX, SalvageRule::DeclaredTracks),
            "09223372036854775807.salvaged-declared-tracks.mid");
  RejectedRecord record = {};
  record.start = 70;
  StreamOffset start, end;
  std::string name;
  EXPECT_FALSE(salvage_extraction(record, &start, &end, &name));
  auto salvage = std::make_shared<SalvageRecord>();
  salvage->rule = SalvageRule::DeclaredTracks;
  salvage->end = 103;
  record.salvage = salvage;
  ASSERT_TRUE(salvage_extraction(record, &start, &end, &name));
  EXPECT_EQ(start, 70);
  EXPECT_EQ(end, 103);
  EXPECT_EQ(name, "00000000000000000070.salvaged-declared-tracks.mid");
}

}  // namespace
