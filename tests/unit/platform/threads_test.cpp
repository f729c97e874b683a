#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

struct Record {
  std::atomic<unsigned> runs[16];
  std::atomic<unsigned> deepest_ok{0};
};

// Uses a good part of the stack, as a sanitizer build's frames would.
void run_body(void* context, unsigned index) {
  Record* record = static_cast<Record*>(context);
  volatile unsigned char frame[256 * 1024];
  memset(const_cast<unsigned char*>(frame), static_cast<int>(index),
         sizeof frame);
  if (frame[0] == index && frame[sizeof frame - 1] == index) {
    record->deepest_ok.fetch_add(1);
  }
  record->runs[index].fetch_add(1);
}

TEST(ThreadSet, EachThreadRunsItsBodyOnceWithItsIndex) {
  // Later sets run on the stacks of earlier ones.
  for (unsigned count : {1u, 3u, 16u, 3u, 16u}) {
    Record record;
    for (std::atomic<unsigned>& runs : record.runs) runs = 0;
    unsigned started = 99;
    ThreadSet* set = thread_set_start(count, run_body, &record, &started);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(started, count);
    thread_set_join(set);
    for (unsigned i = 0; i < 16; ++i) {
      EXPECT_EQ(record.runs[i].load(), i < count ? 1u : 0u) << i;
    }
    EXPECT_EQ(record.deepest_ok.load(), count);
  }
}

}  // namespace
