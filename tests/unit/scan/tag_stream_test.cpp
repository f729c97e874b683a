// The tag stream: every tag in input order whatever the slicing and the
// threads, each byte read once, and a read failure reported in its place.
#include "scan/tag_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "input/input_file.h"
#include "test_files.h"

namespace {

struct Found {
  StreamOffset offset;
  TagKind kind;
  bool operator==(const Found& o) const {
    return offset == o.offset && kind == o.kind;
  }
};

// Every start of a tag, by a plain loop.
std::vector<Found> naive_tags(const Bytes& data) {
  std::vector<Found> found;
  for (size_t i = 0; i < data.size(); ++i) {
    size_t rest = data.size() - i;
    if (rest >= 4 && data[i] == 'M' && data[i + 1] == 'T' &&
        data[i + 2] == 'h' && data[i + 3] == 'd') {
      found.push_back({static_cast<StreamOffset>(i), TagKind::Header});
    } else if (rest >= 4 && data[i] == 'M' && data[i + 1] == 'T' &&
               data[i + 2] == 'r' && data[i + 3] == 'k') {
      found.push_back({static_cast<StreamOffset>(i), TagKind::Track});
    } else if (rest >= 3 && data[i] == 0xFF && data[i + 1] == 0x2F &&
               data[i + 2] == 0x00) {
      found.push_back({static_cast<StreamOffset>(i), TagKind::EndOfTrack});
    }
  }
  return found;
}

struct Drained {
  std::vector<Found> tags;
  TagPeek last;
  uint64_t bytes_read;
};

Drained drain(const std::string& path, bool map_input, size_t slice_size,
              unsigned threads, size_t slot_hits = 0, bool impatient = false) {
  Drained result = {{}, TagPeek::End, 0};
  InputFile input;
  EXPECT_EQ(input_file_open(&input, path.c_str(), map_input),
            InputOpenResult::Opened);
  TagStream tags;
  TagStreamSettings settings = {slice_size, threads, nullptr, slot_hits,
                                impatient};
  EXPECT_TRUE(tag_stream_open(&tags, &input, settings));
  Tag tag;
  while ((result.last = tag_stream_peek(&tags, &tag)) == TagPeek::Found) {
    result.tags.push_back({tag.offset, tag.kind});
    tag_stream_advance(&tags);
  }
  result.bytes_read = tags.bytes_read;
  tag_stream_close(&tags);
  input_file_close(&input);
  return result;
}

struct Scratch {
  std::string dir;
  Scratch() : dir(make_temp_dir()) {}
  ~Scratch() { remove_tree(dir); }
};

TEST(TagStream, EveryTagInOrderForEverySlicing) {
  Scratch scratch;
  std::string path = scratch.dir + "/in.bin";
  static const unsigned char kAlphabet[] = {'M', 'T',  'h',  'd', 'r',
                                            'k', 0xFF, 0x2F, 0x00};
  std::mt19937 rng(17);
  for (int round = 0; round < 40; ++round) {
    Bytes data(rng() % 90);
    for (unsigned char& byte : data) byte = kAlphabet[rng() % 9];
    write_file(path, data);
    std::vector<Found> expected = naive_tags(data);
    for (size_t slice = 1; slice <= data.size() + 1; slice += 1 + slice / 8) {
      // The threads' slots also with room for a hit or two only: the
      // evaluation indexes the rest of their slices; and an evaluation
      // that indexes every slice itself that no thread has indexed yet.
      for (size_t way = 0; way < 4; ++way) {
        const unsigned threads = way == 0 ? 0 : 3;
        const size_t slot_hits = way == 2 ? 1 + round % 2 : 0;
        const bool impatient = way == 3;
        bool map_input = (round + slice) % 2 == 0;
        Drained got =
            drain(path, map_input, slice, threads, slot_hits, impatient);
        EXPECT_TRUE(got.tags == expected)
            << "round " << round << ", slice " << slice << ", threads "
            << threads << ", slot hits " << slot_hits
            << (impatient ? ", impatient" : "")
            << (map_input ? ", mapped" : ", read");
        EXPECT_EQ(got.last, TagPeek::End);
      }
    }
  }
}

TEST(TagStream, ReadsEachByteOnceWhateverTheInputHolds) {
  Scratch scratch;
  Bytes header_flood, track_flood, end_flood;
  while (header_flood.size() < 300000)
    append(&header_flood, header_chunk(1, 1));
  while (track_flood.size() < 300000) append(&track_flood, bytes_of("MTrk"));
  while (end_flood.size() < 300000) append(&end_flood, Bytes{0xFF, 0x2F, 0});
  for (const Bytes* data : {&header_flood, &track_flood, &end_flood}) {
    std::string path = scratch.dir + "/flood.bin";
    write_file(path, *data);
    for (size_t slice : {4096u, 65536u}) {
      for (unsigned threads : {0u, 4u}) {
        Drained got = drain(path, false, slice, threads);
        uint64_t slices = (data->size() + slice - 1) / slice;
        EXPECT_LE(got.bytes_read, data->size() + slices * kSliceOverlap);
        EXPECT_EQ(got.tags.size(), naive_tags(*data).size());
      }
    }
  }
}

TEST(TagStream, InputThatShrankFailsWhereItEnds) {
  Scratch scratch;
  std::string path = scratch.dir + "/in.bin";
  Bytes data = junk(20000, 3);
  append(&data, header_chunk(1, 1));
  append(&data, junk(20000, 4));
  const size_t cut_at_end = data.size() - 3;
  write_file(path, data);
  struct Way {
    bool map_input;
    unsigned threads;
    size_t slot_hits;
    bool impatient;
  };
  const Way kWays[] = {{false, 0, 0, false}, {true, 0, 0, false},
                       {true, 2, 0, false},  {false, 2, 1, false},
                       {true, 2, 1, false},  {true, 2, 0, true}};
  // Where it is mapped, the pages past the new end cannot be had; a cut
  // inside the last page is only seen at the end.
  for (Way way : kWays) {
    SCOPED_TRACE(std::string(way.map_input ? "mapped, " : "read, ") +
                 std::to_string(way.threads) + " threads");
    InputFile input;
    ASSERT_EQ(input_file_open(&input, path.c_str(), way.map_input),
              InputOpenResult::Opened);
    ASSERT_EQ(way.map_input, input.map != nullptr);
    ASSERT_EQ(truncate(path.c_str(), 20002), 0);
    TagStream tags;
    TagStreamSettings settings = {4096, way.threads, nullptr, way.slot_hits,
                                  way.impatient};
    ASSERT_TRUE(tag_stream_open(&tags, &input, settings));
    Tag tag;
    EXPECT_EQ(tag_stream_peek(&tags, &tag), TagPeek::Failed);
    EXPECT_EQ(tag_stream_peek(&tags, &tag), TagPeek::Failed);
    tag_stream_close(&tags);
    input_file_close(&input);
    write_file(path, data);
  }
  for (Way way : kWays) {
    InputFile input;
    ASSERT_EQ(input_file_open(&input, path.c_str(), way.map_input),
              InputOpenResult::Opened);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut_at_end)), 0);
    TagStream tags;
    TagStreamSettings settings = {4096, way.threads, nullptr, way.slot_hits,
                                  way.impatient};
    ASSERT_TRUE(tag_stream_open(&tags, &input, settings));
    Tag tag;
    TagPeek peek;
    while ((peek = tag_stream_peek(&tags, &tag)) == TagPeek::Found) {
      tag_stream_advance(&tags);
    }
    EXPECT_EQ(peek, TagPeek::Failed) << (way.map_input ? "mapped" : "read");
    tag_stream_close(&tags);
    input_file_close(&input);
    write_file(path, data);
  }
}

// A file cut and grown back keeps its size and reads as zeros where it
// was cut; one grown at its end reads as it did up to its old end. Either
// change, seen when the stream reaches the end, fails it there, on every
// way of reading: what was scanned may not be what outputs get copied
// from.
TEST(TagStream, InputChangedDuringTheScanFailsAtItsEnd) {
  Scratch scratch;
  const std::string path = scratch.dir + "/in.bin";
  Bytes data = junk(20000, 5);
  append(&data, header_chunk(1, 1));
  append(&data, junk(20000, 6));
  struct Change {
    const char* label;
    void (*apply)(const std::string& path, size_t size);
  };
  const Change kChanges[] = {
      {"cut and grown back",
       [](const std::string& path, size_t size) {
         ASSERT_EQ(truncate(path.c_str(), 10000), 0);
         ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
       }},
      {"grown at its end",
       [](const std::string& path, size_t size) {
         ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size + 100)), 0);
       }},
  };
  for (const Change& change : kChanges) {
    for (bool map_input : {false, true}) {
      for (unsigned threads : {0u, 2u}) {
        SCOPED_TRACE(std::string(change.label) +
                     (map_input ? ", mapped, " : ", read, ") +
                     std::to_string(threads) + " threads");
        write_file(path, data);
        InputFile input;
        ASSERT_EQ(input_file_open(&input, path.c_str(), map_input),
                  InputOpenResult::Opened);
        change.apply(path, data.size());
        TagStream tags;
        TagStreamSettings settings = {4096, threads, nullptr, 0, false};
        ASSERT_TRUE(tag_stream_open(&tags, &input, settings));
        Tag tag;
        TagPeek peek;
        while ((peek = tag_stream_peek(&tags, &tag)) == TagPeek::Found) {
          tag_stream_advance(&tags);
        }
        EXPECT_EQ(peek, TagPeek::Failed);
        tag_stream_close(&tags);
        input_file_close(&input);
      }
    }
  }
}

}  // namespace
