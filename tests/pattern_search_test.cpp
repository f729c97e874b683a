// find_pattern: results, restored positions and the end-of-data report,
// over windows small enough that tags straddle their edges.
#include "pattern_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input_stream.h"
#include "test_files.h"

namespace {

// Opens `content` as an input stream with a window of `window` bytes.
void open_bytes(const Scratch& scratch, const Bytes& content, size_t window,
                InputStream* input) {
  std::string path = scratch.dir + "/input.bin";
  write_file(path, content);
  ASSERT_EQ(input_open(input, path.c_str(), window), InputOpenResult::Opened);
}

const std::vector<size_t> kWindows = {4, 5, 6, 7, 8, 13, kDefaultWindowSize};

struct SearchCase {
  const char* name;
  std::string content;
  StreamOffset position;
  std::string pattern;
  StreamOffset expected;
};

TEST(FindPattern, ResultsAndRestoredPosition) {
  const std::string eot("\xFF\x2F\x00", 3);
  const std::vector<SearchCase> cases = {
      {"match at the position", "xxMThdyy", 2, "MThd", 2},
      {"match after the position", "xxMThdyy", 0, "MThd", 2},
      {"match before the position is not seen", "MThdxxxx", 1, "MThd", -1},
      {"run M M T h d", "MMThd", 0, "MThd", 1},
      {"run M T M T h d", "MTMThd", 0, "MThd", 2},
      {"partial match at the very end", "xxxxMTh", 0, "MThd", -1},
      {"track tag, not header tag", "MThxMTrk", 0, "MTrk", 4},
      {"end of track with its zero byte", std::string("ab\xFF\x2F\x01") + eot,
       0, eot, 5},
      {"end of track cut at the end", "ab\xFF\x2F", 0, eot, -1},
      {"empty remainder", "MThd", 4, "MThd", -1},
      {"position past the end", "MThd", 9, "MThd", -1},
      {"empty input", "", 0, "MTrk", -1},
      {"pattern of one byte, not remembered", "abcdef", 1, "e", 4},
      {"pattern not remembered, repeated byte", "aabaab", 0, "aab", 0},
  };
  for (size_t window : kWindows) {
    for (const SearchCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(window));
      Scratch scratch;
      InputStream input;
      open_bytes(scratch, bytes_of(c.content), window, &input);
      ASSERT_TRUE(input_seek(&input, c.position));
      Bytes pattern = bytes_of(c.pattern);
      EXPECT_EQ(find_pattern(&input, pattern.data(), pattern.size()),
                c.expected);
      EXPECT_EQ(input_tell(&input), c.position);
      EXPECT_FALSE(input_at_end(&input));
      // The next read gives the byte it would have given before.
      unsigned char byte = 0;
      size_t got = input_read(&input, &byte, 1, 1);
      if (c.position < static_cast<StreamOffset>(c.content.size())) {
        ASSERT_EQ(got, 1u);
        EXPECT_EQ(byte, static_cast<unsigned char>(c.content[c.position]));
      } else {
        EXPECT_EQ(got, 0u);
      }
      input_close(&input);
    }
  }
}

TEST(FindPattern, TagsSplitAcrossWindowEdgesAtEveryOffset) {
  // For every window size and every place of the tag, including all the
  // ways it can straddle a window edge.
  for (size_t window : {4u, 5u, 6u, 7u, 9u, 16u}) {
    for (size_t at = 0; at < 3 * window; ++at) {
      for (const unsigned char* tag : {kHeaderTag, kTrackTag, kEndOfTrack}) {
        size_t length = tag == kEndOfTrack ? 3 : 4;
        SCOPED_TRACE("window " + std::to_string(window) + ", tag at " +
                     std::to_string(at) + ", length " + std::to_string(length));
        Bytes content = junk(at, static_cast<unsigned>(at));
        content.insert(content.end(), tag, tag + length);
        // The input ends right after the tag, or within the next window.
        append(&content, junk(at % 3 == 0 ? 0 : at % window, 3));
        Scratch scratch;
        InputStream input;
        open_bytes(scratch, content, window, &input);
        EXPECT_EQ(find_pattern(&input, tag, length),
                  static_cast<StreamOffset>(at));
        // The same answer again, now from memory, and nothing past it.
        EXPECT_EQ(find_pattern(&input, tag, length),
                  static_cast<StreamOffset>(at));
        ASSERT_TRUE(input_seek(&input, static_cast<StreamOffset>(at) + 1));
        EXPECT_EQ(find_pattern(&input, tag, length), kNotFound);
        input_close(&input);
      }
    }
  }
}

TEST(FindPattern, RememberedAnswersFollowTheQueriedPosition) {
  // Tags at 10 (MThd), 30 (MTrk), 50 (MThd), 70 (FF 2F 00).
  Bytes content = junk(100);
  const std::vector<std::pair<size_t, const unsigned char*>> placed = {
      {10, kHeaderTag}, {30, kTrackTag}, {50, kHeaderTag}, {70, kEndOfTrack}};
  for (const auto& p : placed) {
    size_t length = p.second == kEndOfTrack ? 3 : 4;
    std::copy(p.second, p.second + length, content.begin() + p.first);
  }
  struct Query {
    StreamOffset from;
    const unsigned char* tag;
    StreamOffset expected;
  };
  // Forwards, backwards, across answers and past them, mixing patterns.
  const std::vector<Query> queries = {
      {0, kTrackTag, 30},    {0, kHeaderTag, 10},   {11, kHeaderTag, 50},
      {5, kHeaderTag, 10},   {31, kTrackTag, -1},   {0, kTrackTag, 30},
      {40, kEndOfTrack, 70}, {71, kEndOfTrack, -1}, {12, kEndOfTrack, 70},
      {51, kHeaderTag, -1},  {50, kHeaderTag, 50},  {99, kHeaderTag, -1},
      {10, kHeaderTag, 10},  {30, kTrackTag, 30},   {200, kTrackTag, -1},
  };
  for (size_t window : kWindows) {
    SCOPED_TRACE("window " + std::to_string(window));
    Scratch scratch;
    InputStream input;
    open_bytes(scratch, content, window, &input);
    for (const Query& q : queries) {
      SCOPED_TRACE("from " + std::to_string(q.from));
      ASSERT_TRUE(input_seek(&input, q.from));
      size_t length = q.tag == kEndOfTrack ? 3 : 4;
      EXPECT_EQ(find_pattern(&input, q.tag, length), q.expected);
      EXPECT_EQ(input_tell(&input), q.from);
    }
    input_close(&input);
  }
}

TEST(FindPattern, SearchBeforeLimitStopsAtTheLimit) {
  Bytes content = junk(40);
  std::copy(kHeaderTag, kHeaderTag + 4, content.begin() + 20);
  for (size_t window : kWindows) {
    Scratch scratch;
    InputStream input;
    open_bytes(scratch, content, window, &input);
    EXPECT_EQ(find_pattern_before(&input, kHeaderTag, 4, 20), kNotFound);
    EXPECT_EQ(find_pattern_before(&input, kHeaderTag, 4, 21), 20);
    EXPECT_EQ(find_pattern_before(&input, kHeaderTag, 4, 0), kNotFound);
    EXPECT_EQ(find_pattern(&input, kHeaderTag, 4), 20);
    EXPECT_EQ(find_pattern_before(&input, kHeaderTag, 4, 20), kNotFound);
    EXPECT_EQ(input_tell(&input), 0);
    input_close(&input);
  }
}

TEST(FindPattern, ClearsEndOfDataAndFindsNothingWhileItStands) {
  Scratch scratch;
  InputStream input;
  open_bytes(scratch, bytes_of("abMThd"), 4, &input);
  unsigned char block[16];
  EXPECT_EQ(input_read(&input, block, 16, 1), 0u);  // runs into the end
  EXPECT_TRUE(input_at_end(&input));
  ASSERT_TRUE(input_seek(&input, 0));
  EXPECT_EQ(find_pattern(&input, kHeaderTag, 4), 2);
  // A short read leaves end of data standing: the search reads nothing.
  EXPECT_EQ(input_read(&input, block, 16, 1), 0u);
  EXPECT_EQ(find_pattern(&input, kHeaderTag, 4), kNotFound);
  EXPECT_FALSE(input_at_end(&input));
  EXPECT_EQ(input_read(&input, block, 1, 1), 0u);  // position is 6: the end
  input_close(&input);
}

TEST(FindPattern, ReadErrorInTheMiddleIsAFailureNotTheEnd) {
  // The file holds a tag beyond the first window; reads fail from there on.
  Bytes content = junk(64);
  std::copy(kHeaderTag, kHeaderTag + 4, content.begin() + 40);
  Scratch scratch;
  InputStream input;
  open_bytes(scratch, content, 16, &input);
  EXPECT_EQ(find_pattern_before(&input, kHeaderTag, 4, 8), kNotFound);
  int directory = open(scratch.dir.c_str(), O_RDONLY);
  ASSERT_GE(directory, 0);
  ASSERT_GE(dup2(directory, input.fd), 0);  // reads now fail with EISDIR
  close(directory);
  EXPECT_EQ(find_pattern(&input, kHeaderTag, 4), kNotFound);
  EXPECT_TRUE(input_failed(&input));
  // Once failed, the position cannot be taken.
  EXPECT_EQ(find_pattern(&input, kHeaderTag, 4), 0);
  EXPECT_EQ(input_tell(&input), -1);
  unsigned char byte;
  EXPECT_EQ(input_read(&input, &byte, 1, 1), 0u);
  input_close(&input);
}

}  // namespace
