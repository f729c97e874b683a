// The driver's pieces: the copy, the refusal to overwrite
// the input, and how much of the input a whole run reads.
#include "driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input_stream.h"
#include "test_files.h"

namespace {

TEST(CopyExtent, CopiesExactlyTheExtentInBlocksAndRemainder) {
  Scratch scratch;
  Bytes content = junk(9000, 5);
  std::string input_path = scratch.dir + "/in.bin";
  write_file(input_path, content);
  const std::vector<std::pair<StreamOffset, StreamOffset>> extents = {
      {0, 2047}, {1, 2049}, {3, 2051}, {100, 4196}, {8000, 9000}, {5, 5}};
  for (size_t window : {16u, 4096u, 1024u * 1024u}) {
    InputStream input;
    ASSERT_EQ(input_open(&input, input_path.c_str(), window),
              InputOpenResult::Opened);
    unsigned char buffer[kCopyBlockSize];
    for (const auto& e : extents) {
      std::string out_path = scratch.dir + "/out.bin";
      int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(
          copy_extent(&input, fd, buffer, sizeof buffer, e.first, e.second),
          RunEnd::EndOfFile);
      close(fd);
      EXPECT_EQ(read_file(out_path),
                Bytes(content.begin() + e.first, content.begin() + e.second))
          << e.first << ".." << e.second << " window " << window;
      EXPECT_EQ(input_tell(&input), e.second);
    }
    input_close(&input);
  }
}

TEST(CopyExtent, ShortInputAndFailedWritesAreReported) {
  Scratch scratch;
  std::string input_path = scratch.dir + "/in.bin";
  write_file(input_path, junk(5000));
  InputStream input;
  ASSERT_EQ(input_open(&input, input_path.c_str(), 64),
            InputOpenResult::Opened);
  unsigned char buffer[kCopyBlockSize];
  int sink = open("/dev/null", O_WRONLY);
  ASSERT_GE(sink, 0);
  // The input shrank after the scan saw the extent whole.
  ASSERT_EQ(truncate(input_path.c_str(), 3000), 0);
  EXPECT_EQ(copy_extent(&input, sink, buffer, sizeof buffer, 1000, 4500),
            RunEnd::CannotReadInput);
  close(sink);
  input_close(&input);

  ASSERT_EQ(input_open(&input, input_path.c_str(), 64),
            InputOpenResult::Opened);
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(copy_extent(&input, full, buffer, sizeof buffer, 0, 100),
            RunEnd::CannotWriteOutput);
  close(full);
  input_close(&input);
}

TEST(OpenNumberedOutput, NeverOpensTheInputItself) {
  Scratch scratch;
  ASSERT_EQ(chdir(scratch.dir.c_str()), 0);
  Bytes smf = make_smf(1, 40);
  write_file("SOUNDT00.MID", smf);
  InputStream input;
  ASSERT_EQ(input_open(&input, "SOUNDT00.MID", 64), InputOpenResult::Opened);
  std::string name;
  EXPECT_LT(open_numbered_output("SOUNDT00.MID", 0, input.identity, &name), 0);
  EXPECT_EQ(name, "SOUNDT00.MID");
  EXPECT_EQ(read_file("SOUNDT00.MID"), smf);
  // Reached through another name (a hard link), it is still the input.
  ASSERT_EQ(link("SOUNDT00.MID", "LINKED00.MID"), 0);
  EXPECT_LT(open_numbered_output("LINKED.X", 0, input.identity, &name), 0);
  EXPECT_EQ(read_file("SOUNDT00.MID"), smf);
  // Any other existing file is emptied.
  write_file("OTHER00.MID", smf);
  int fd = open_numbered_output("OTHER", 0, input.identity, &name);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(read_file("OTHER00.MID").empty());
  input_close(&input);
  ASSERT_EQ(chdir("/"), 0);
}

// Bytes a whole run takes from the file, for an input and a window.
uint64_t bytes_fetched_by_run(const Bytes& content, size_t window) {
  Scratch scratch;
  std::string path = scratch.dir + "/flood.dat";
  write_file(path, content);
  EXPECT_EQ(chdir(scratch.dir.c_str()), 0);
  InputStream input;
  EXPECT_EQ(input_open(&input, path.c_str(), window), InputOpenResult::Opened);
  unsigned char buffer[kCopyBlockSize];
  EXPECT_EQ(run_extraction(&input, path, buffer, sizeof buffer),
            RunEnd::EndOfFile);
  uint64_t fetched = input.bytes_fetched;
  input_close(&input);
  EXPECT_EQ(chdir("/"), 0);
  return fetched;
}

TEST(RunExtraction, ReadsTheInputAFewTimesAtMostWhateverItHolds) {
  // Inputs on which a search that rescans from every candidate takes
  // quadratic time: headers without tracks, tracks without ends.
  Bytes header_flood, track_flood, mixed;
  while (header_flood.size() < 400000)
    append(&header_flood, header_chunk(1, 1));
  while (track_flood.size() < 400000) {
    append(&track_flood, header_chunk(1, 2));
    append(&track_flood, Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 0});
  }
  uint64_t extents = 0;
  for (unsigned i = 0; mixed.size() < 400000; ++i) {
    append(&mixed, junk(3000 + i * 37 % 5000, i));
    Bytes smf = make_smf(1 + i % 4, 200 + i * 53 % 3000, i);
    extents += smf.size();
    append(&mixed, smf);
  }
  for (size_t window : {4096u, 65536u}) {
    SCOPED_TRACE("window " + std::to_string(window));
    // A flood is read at most twice over: once by the search that runs to
    // the end, once by the searches that follow the candidates.
    EXPECT_LE(bytes_fetched_by_run(header_flood, window),
              2 * header_flood.size() + 2 * window);
    EXPECT_LE(bytes_fetched_by_run(track_flood, window),
              2 * track_flood.size() + 2 * window);
    // A dump is read once, and its extents once more for the copies.
    EXPECT_LE(bytes_fetched_by_run(mixed, window),
              mixed.size() + extents + 2 * window);
  }
}

}  // namespace
