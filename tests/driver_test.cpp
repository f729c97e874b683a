// The driver's pieces: the copy, the refusal to overwrite
// the input, and how much of the input a whole run reads.
#include "driver.h"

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
  // Each pair is a half-open range. {1, 2049} and {3, 2051} are 2048 bytes at odd starts, {0,
  // 2047} is one byte short of that, {100, 4196} is exactly twice 2048, and {5, 5} is empty and
  // must still succeed with an empty file.
  const std::vector<std::pair<StreamOffset, StreamOffset>> extents = {
      {0, 2047}, {1, 2049}, {3, 2051}, {100, 4196}, {8000, 9000}, {5, 5}};
  for (size_t buffer_size : {0u, 16u, 2048u}) {
    // Size 0 stands for the mapped input, which needs no buffer.
    InputFile input;
    ASSERT_EQ(input_file_open(&input, input_path.c_str(), buffer_size == 0),
              InputOpenResult::Opened);
    // Confirms that the input really is mapped or unmapped as asked, so that both ways of reading
    // are exercised.
    ASSERT_EQ(input.map != nullptr, buffer_size == 0);
    unsigned char buffer[kCopyBlockSize];
    for (const auto& e : extents) {
      std::string out_path = scratch.dir + "/out.bin";
      // The name is reused for each extent, so without O_TRUNC the 1000 bytes of {8000, 9000}
      // would be followed by leftovers of the 4096 before them.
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
    // The extent asks for 3500 bytes but only 2000 remain after offset 1000. With 4 KiB pages, a
    // mapping would show zeros from 3000 to 4095 and raise SIGBUS beyond, so the mapped copy has
    // to notice the new size itself.
    EXPECT_EQ(copy_extent(&input, sink, buffer, sizeof buffer, 1000, 4500),
              RunEnd::CannotReadInput);
    close(sink);
    input_file_close(&input);

    // Restores the full length, since the check above left the file at 3000 bytes.
    write_file(input_path, junk(5000));
    ASSERT_EQ(input_file_open(&input, input_path.c_str(), map_input),
              InputOpenResult::Opened);
    // This device opens normally and fails at the write with ENOSPC. The extent 0..100 lies inside
    // the input, so reading cannot be the cause.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(copy_extent(&input, full, buffer, sizeof buffer, 0, 100),
              RunEnd::CannotWriteOutput);
    close(full);
    input_file_close(&input);
  }
}

TEST(OpenNumberedOutput, NeverOpensTheInputItself) {
  Scratch scratch;
  ASSERT_EQ(chdir(scratch.dir.c_str()), 0);
  Bytes smf = make_smf(1, 40);
  write_file("SOUNDT00.MID", smf);
  InputFile input;
  ASSERT_EQ(input_file_open(&input, "SOUNDT00.MID", false), InputOpenResult::Opened);
  OutputFile output;
  // The stem SOUNDT plus number 00 gives back the input's own name. The name is filled in even
  // though the call refuses.
  EXPECT_FALSE(
      open_numbered_output("SOUNDT00.MID", 0, input.identity, &output));
  EXPECT_EQ(output.name, "SOUNDT00.MID");
  EXPECT_EQ(read_file("SOUNDT00.MID"), smf);
  // Reached through another name (a hard link), it is still the input.
  ASSERT_EQ(link("SOUNDT00.MID", "LINKED00.MID"), 0);
  EXPECT_FALSE(open_numbered_output("LINKED.X", 0, input.identity, &output));
  EXPECT_EQ(read_file("SOUNDT00.MID"), smf);
  // Any other existing file is replaced, once the new one is complete.
  write_file("OTHER00.MID", smf);
  ASSERT_TRUE(open_numbered_output("OTHER", 0, input.identity, &output));
  ASSERT_TRUE(file_write_fully(output.fd, "new", 3));
  // Until it is published, the new content is not visible under the final name.
  EXPECT_EQ(read_file("OTHER00.MID"), smf);
  ASSERT_TRUE(output_publish(&output));
  EXPECT_EQ(read_file("OTHER00.MID"), bytes_of("new"));
  // Neither the refusals nor the publishing may leave an extra file behind.
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{
                               "LINKED00.MID", "OTHER00.MID", "SOUNDT00.MID"}));
  input_file_close(&input);
  // Leaves the scratch directory, because the working directory is shared by the whole test
  // process.
  ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
