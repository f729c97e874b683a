/*
 * Checks copy_extent against real files: the bytes from a start offset up to an exclusive end must
 * reach the output descriptor, while a shrunken input and a full device must each end in their own
 * RunEnd value. Both tests cover mapped and read inputs and confirm through input.map which kind
 * they got before copying.
 */
#include "extent_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input_file.h"
#include "test_files.h"

namespace {

TEST(CopyExtent, CopiesExactlyTheExtentInBlocksAndRemainder) {
  Scratch scratch;
  Bytes content = junk(9000, 5);
  std::string input_path = scratch.dir + "/in.bin";
  write_file(input_path, content);
  // Ends are exclusive: {1, 2049} fills a 2048-byte buffer exactly, {0, 2047} falls one byte
  // short, {8000, 9000} stops at the last byte of the file, and {5, 5} must give an empty output.
  const std::vector<std::pair<StreamOffset, StreamOffset>> extents = {
      {0, 2047}, {1, 2049}, {3, 2051}, {100, 4196}, {8000, 9000}, {5, 5}};
  for (size_t buffer_size : {0u, 16u, 2048u}) {
    // Size 0 stands for the mapped input, which needs no buffer.
    InputFile input;
    ASSERT_EQ(input_file_open(&input, input_path.c_str(), buffer_size == 0),
              InputOpenResult::Opened);
    ASSERT_EQ(input.map != nullptr, buffer_size == 0);
    unsigned char buffer[kCopyBlockSize];
    for (const auto& e : extents) {
      std::string out_path = scratch.dir + "/out.bin";
      // All extents share this path; without O_TRUNC the 1000-byte copy would keep the tail of the
      // 4096-byte one before it.
      int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(copy_extent(&input, fd, buffer, buffer_size, e.first, e.second),
                RunEnd::EndOfFile);
      close(fd);
      EXPECT_EQ(read_file(out_path),
                Bytes(content.begin() + e.first, content.begin() + e.second))
          << e.first << ".." << e.second << " buffer " << buffer_size;
    }
    input_file_close(&input);
  }
}

TEST(CopyExtent, ShortInputAndFailedWritesAreReported) {
  Scratch scratch;
  std::string input_path = scratch.dir + "/in.bin";
  std::string sink_path = scratch.dir + "/out.bin";
  for (bool map_input : {false, true}) {
    SCOPED_TRACE(map_input ? "mapped" : "read");
    write_file(input_path, junk(5000));
    InputFile input;
    ASSERT_EQ(input_file_open(&input, input_path.c_str(), map_input),
              InputOpenResult::Opened);
    ASSERT_EQ(input.map != nullptr, map_input);
    unsigned char buffer[kCopyBlockSize];
    int sink = open(sink_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(sink, 0);
    // The input shrank after the scan saw the extent whole.
    ASSERT_EQ(truncate(input_path.c_str(), 3000), 0);
    // Only 1000 to 3000 can still be supplied. A mapped input gets no short read to tell it so.
    EXPECT_EQ(copy_extent(&input, sink, buffer, sizeof buffer, 1000, 4500),
              RunEnd::CannotReadInput);
    close(sink);
    input_file_close(&input);

    // Restores the bytes cut off above, so that only the output can fail.
    write_file(input_path, junk(5000));
    ASSERT_EQ(input_file_open(&input, input_path.c_str(), map_input),
              InputOpenResult::Opened);
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(copy_extent(&input, full, buffer, sizeof buffer, 0, 100),
              RunEnd::CannotWriteOutput);
    close(full);
    input_file_close(&input);
  }
}

}  // namespace
