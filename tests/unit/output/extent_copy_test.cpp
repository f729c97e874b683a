#include "output/extent_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "input/input_file.h"
#include "test_files.h"

namespace {

// A buffer much smaller than the extents, so that copies through it loop.
const size_t kSmallBuffer = 2048;

TEST(CopyExtent, CopiesExactlyTheExtentInBlocksAndRemainder) {
  Scratch scratch;
  Bytes content = junk(9000, 5);
  std::string input_path = scratch.dir + "/in.bin";
  write_file(input_path, content);
  const std::vector<std::pair<StreamOffset, StreamOffset>> extents = {
      {0, 2047}, {1, 2049}, {3, 2051}, {100, 4196}, {8000, 9000}, {5, 5}};
  for (size_t buffer_size : {0u, 16u, 2048u}) {
    // Size 0 stands for the mapped input, which needs no buffer.
    InputFile input;
    ASSERT_EQ(input_file_open(&input, input_path.c_str(), buffer_size == 0),
              InputOpenResult::Opened);
    ASSERT_EQ(input.map != nullptr, buffer_size == 0);
    unsigned char buffer[kSmallBuffer];
    for (const auto& e : extents) {
      std::string out_path = scratch.dir + "/out.bin";
      int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      StreamOffset copied_to = -1;
      EXPECT_EQ(copy_extent(&input, fd, buffer, buffer_size, e.first, e.second,
                            &copied_to),
                RunEnd::Complete);
      EXPECT_EQ(copied_to, e.second);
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
    unsigned char buffer[kSmallBuffer];
    int sink = open(sink_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(sink, 0);
    // The input shrank after the scan saw the extent whole.
    ASSERT_EQ(truncate(input_path.c_str(), 3000), 0);
    StreamOffset copied_to = -1;
    EXPECT_EQ(copy_extent(&input, sink, buffer, sizeof buffer, 1000, 4500,
                          &copied_to),
              RunEnd::CannotReadInput);
    close(sink);
    input_file_close(&input);

    write_file(input_path, junk(5000));
    ASSERT_EQ(input_file_open(&input, input_path.c_str(), map_input),
              InputOpenResult::Opened);
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(
        copy_extent(&input, full, buffer, sizeof buffer, 0, 100, &copied_to),
        RunEnd::CannotWriteOutput);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(copied_to, 0);
    close(full);
    input_file_close(&input);
  }
}

// A file cut and grown back reads as zeros where it was cut, with its
// size as it was: only its change tells. Whatever changed the input after
// it was opened, the copy is a read failure, never an output of other
// bytes than the scan saw; growth at the end cannot be told from a cut
// and regrowth, and fails alike.
TEST(CopyExtent, InputChangedSinceOpeningIsAReadFailure) {
  Scratch scratch;
  const std::string input_path = scratch.dir + "/in.bin";
  const std::string sink_path = scratch.dir + "/out.bin";
  struct Change {
    const char* label;
    void (*apply)(const std::string& path);
    RunEnd want;
  };
  const Change changes[] = {
      {"unchanged", [](const std::string&) {}, RunEnd::Complete},
      {"cut and grown back",
       [](const std::string& path) {
         ASSERT_EQ(truncate(path.c_str(), 3000), 0);
         ASSERT_EQ(truncate(path.c_str(), 9000), 0);
       },
       RunEnd::CannotReadInput},
      {"written over",
       [](const std::string& path) {
         int fd = open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "MTrk", 4, 2000), 4);
         close(fd);
       },
       RunEnd::CannotReadInput},
      {"grown at its end",
       [](const std::string& path) {
         int fd = open(path.c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(write(fd, "more", 4), 4);
         close(fd);
       },
       RunEnd::CannotReadInput},
  };
  // Buffer size 0: the mapped input; a small one: read through it; a large
  // one: copied in the kernel.
  for (size_t buffer_size : {0u, 16u, 2048u}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.label) + ", buffer " +
                   std::to_string(buffer_size));
      const Bytes content = junk(9000, 3);
      write_file(input_path, content);
      InputFile input;
      ASSERT_EQ(input_file_open(&input, input_path.c_str(), buffer_size == 0),
                InputOpenResult::Opened);
      change.apply(input_path);
      unsigned char buffer[kSmallBuffer];
      int sink = open(sink_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(sink, 0);
      StreamOffset copied_to = -1;
      EXPECT_EQ(copy_extent(&input, sink, buffer, buffer_size, 1000, 8000,
                            &copied_to),
                change.want);
      close(sink);
      input_file_close(&input);
    }
  }
}

// A copy that fails part way says how far it got, and a second copy from
// there completes the output exactly: the writer goes on that way once
// the room taken by outputs written ahead is given back.
TEST(CopyExtent, FailedCopyGoesOnFromWhereItStopped) {
  Scratch scratch;
  std::string input_path = scratch.dir + "/in.bin";
  const StreamOffset kStart = 3, kEnd = 300000;
  Bytes content = junk(static_cast<size_t>(kEnd) + 10, 9);
  write_file(input_path, content);
  for (bool map_input : {false, true}) {
    SCOPED_TRACE(map_input ? "mapped" : "read");
    InputFile input;
    ASSERT_EQ(input_file_open(&input, input_path.c_str(), map_input),
              InputOpenResult::Opened);
    // A pipe that takes no more than it has room for stands for an output
    // whose file system filled up.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_EQ(fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
    static unsigned char buffer[kCopyBufferSize];
    StreamOffset copied_to = -1;
    ASSERT_EQ(copy_extent(&input, pipe_fds[1], buffer, sizeof buffer, kStart,
                          kEnd, &copied_to),
              RunEnd::CannotWriteOutput);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_GT(copied_to, kStart);
    ASSERT_LT(copied_to, kEnd);
    Bytes got(static_cast<size_t>(kEnd - kStart));
    ASSERT_EQ(read(pipe_fds[0], got.data(), got.size()), copied_to - kStart);
    ASSERT_EQ(fcntl(pipe_fds[1], F_SETFL, 0), 0);
    // The rest, read as it comes while the copy writes it.
    StreamOffset from = copied_to;
    size_t have = static_cast<size_t>(copied_to - kStart);
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
      close(pipe_fds[1]);
      while (have < got.size()) {
        ssize_t n = read(pipe_fds[0], got.data() + have, got.size() - have);
        if (n <= 0) _exit(2);
        have += static_cast<size_t>(n);
      }
      _exit(Bytes(got) ==
                    Bytes(content.begin() + kStart, content.begin() + kEnd)
                ? 0
                : 1);
    }
    EXPECT_EQ(copy_extent(&input, pipe_fds[1], buffer, sizeof buffer, from,
                          kEnd, &copied_to),
              RunEnd::Complete);
    EXPECT_EQ(copied_to, kEnd);
    close(pipe_fds[1]);
    close(pipe_fds[0]);
    int status = -1;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the output differs from the extent";
    input_file_close(&input);
  }
}

}  // namespace
