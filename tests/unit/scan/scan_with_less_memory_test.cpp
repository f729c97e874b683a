// The fall-back ladder: which tries follow one that ran out of memory,
// with which options, and the input read instead of mapped for the last.
#include "scan/scan_with_less_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace {

struct Try {
  unsigned threads;
  bool work_out_ahead;
  bool alone;
  bool mapped;
  bool operator==(const Try& other) const {
    return threads == other.threads && work_out_ahead == other.work_out_ahead &&
           alone == other.alone && mapped == other.mapped;
  }
};

// The tries made, of which the first `short_of_memory` run out.
struct Tries {
  const InputFile* input;
  int short_of_memory;
  std::vector<Try> made;
};

bool record_try(void* context, const ScanOptions& options, bool alone) {
  Tries* tries = static_cast<Tries*>(context);
  tries->made.push_back({options.threads, options.work_out_ahead, alone,
                         tries->input->map != nullptr});
  return static_cast<int>(tries->made.size()) <= tries->short_of_memory;
}

TEST(ScanWithLessMemory, LessEachTimeAndNoTryTwiceTheSame) {
  Scratch scratch;
  const std::string path = scratch.dir + "/in.bin";
  write_file(path, junk(4096));
  struct Case {
    const char* label;
    unsigned threads;
    bool program_threads;
    bool map;
    int short_of_memory;
    std::vector<Try> made;
    bool out_of_memory;
  };
  const Try as_asked = {4, true, false, true};
  const Try alone_mapped = {0, false, true, true};
  const Try alone_read = {0, false, true, false};
  const std::vector<Case> cases = {
      {"enough at once", 4, false, true, 0, {as_asked}, false},
      {"enough alone", 4, false, true, 1, {as_asked, alone_mapped}, false},
      {"enough read",
       4,
       false,
       true,
       2,
       {as_asked, alone_mapped, alone_read},
       false},
      {"never enough",
       4,
       false,
       true,
       9,
       {as_asked, alone_mapped, alone_read},
       true},
      {"the program's threads alone count",
       0,
       true,
       true,
       9,
       {{0, true, false, true}, alone_mapped, alone_read},
       true},
      {"alone already",
       0,
       false,
       true,
       9,
       {{0, true, false, true}, alone_read},
       true},
      {"read already",
       4,
       false,
       false,
       9,
       {{4, true, false, false}, {0, false, true, false}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InputFile input;
    ASSERT_EQ(input_file_open(&input, path.c_str(), c.map),
              InputOpenResult::Opened);
    ASSERT_EQ(input.map != nullptr, c.map);
    Tries tries = {&input, c.short_of_memory, {}};
    ScanOptions options = default_scan_options(1, 0);
    options.threads = c.threads;
    options.work_out_ahead = true;
    EXPECT_EQ(scan_with_less_memory(&input, options, c.program_threads,
                                    record_try, &tries),
              c.out_of_memory);
    EXPECT_TRUE(tries.made == c.made) << tries.made.size() << " tries";
    input_file_close(&input);
  }
}

}  // namespace
