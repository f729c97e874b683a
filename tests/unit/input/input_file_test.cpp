// The input as the scan reads it: inputs whose declared size is not what
// they hold.
#include "input/input_file.h"

#ifndef _WIN32
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "test_files.h"

namespace {

// Files that declare another size than they deliver: /proc says 0, /sys
// says a page and holds a line. Either is read to where reading ends, as
// a file of unknown size; a regular file keeps the size it declares.
TEST(InputFileOpen, FileThatEndsBeforeItsDeclaredSizeIsOfUnknownSize) {
  Scratch scratch;
  const std::string regular = scratch.dir + "/regular";
  write_file(regular, junk(10000));
  struct Case {
    std::string path;
    bool unknown_size;
  };
  const Case cases[] = {{"/proc/self/status", true},
                        {"/sys/devices/system/cpu/online", true},
                        {regular, false}};
  for (const Case& one : cases) {
    for (bool map_input : {false, true}) {
      SCOPED_TRACE(one.path + (map_input ? " mapped" : " read"));
      if (access(one.path.c_str(), R_OK) != 0) continue;
      InputFile input;
      ASSERT_EQ(input_file_open(&input, one.path.c_str(), map_input),
                InputOpenResult::Opened);
      if (one.unknown_size) {
        EXPECT_EQ(input.size, -1);
        unsigned char bytes[8192];
        EXPECT_GT(input_file_read_at(&input, 0, bytes, sizeof bytes), 0);
      } else {
        EXPECT_EQ(input.size, 10000);
      }
      input_file_close(&input);
    }
  }
}

}  // namespace
#endif
