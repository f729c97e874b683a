#include "spare_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sizes no other test's blocks have, so that whatever the suite kept before
// does not fit these requests better.
const size_t kOdd = 7777777;

TEST(SpareMemory, KeptBlockServesTheNextRequestItHoldsAndNoLarger) {
  size_t capacity = 0;
  unsigned char* block = spare_memory_take(kOdd, &capacity);
  ASSERT_NE(block, nullptr);
  ASSERT_GE(capacity, kOdd);
  memset(block, 1, capacity);
  spare_memory_keep(block, capacity);

  size_t larger_capacity = 0;
  unsigned char* larger = spare_memory_take(capacity + 1, &larger_capacity);
  ASSERT_NE(larger, nullptr);
  EXPECT_NE(larger, block);
  EXPECT_GE(larger_capacity, capacity + 1);
  memset(larger, 2, larger_capacity);

  size_t again_capacity = 0;
  unsigned char* again = spare_memory_take(capacity, &again_capacity);
  EXPECT_EQ(again, block);
  EXPECT_EQ(again_capacity, capacity);
  spare_memory_keep(again, again_capacity);
  spare_memory_keep(larger, larger_capacity);
}

TEST(SpareMemory, KeepingMoreThanThePoolHoldsGivesTheSmallestBack) {
  // Each block is written whole after it is taken: a block handed out with
  // less room than it claims fails under the address sanitizer.
  unsigned char* blocks[12];
  size_t capacities[12];
  for (size_t i = 0; i < 12; ++i) {
    blocks[i] = spare_memory_take(kOdd + i, &capacities[i]);
    ASSERT_NE(blocks[i], nullptr);
    memset(blocks[i], static_cast<int>(i), capacities[i]);
  }
  for (size_t i = 0; i < 12; ++i) spare_memory_keep(blocks[i], capacities[i]);
  size_t capacity = 0;
  unsigned char* largest = spare_memory_take(kOdd + 11, &capacity);
  EXPECT_EQ(largest, blocks[11]);
  memset(largest, 0, capacity);
  spare_memory_keep(largest, capacity);
}

// A pool of its own, whose give-backs the test sees.
int given_back = 0;
void count_give_back(unsigned char* block, size_t) {
  ++given_back;
  delete[] block;
}

TEST(SparePool, GivingBackAllEmptiesThePool) {
  SparePool pool(3, count_give_back);
  for (size_t size : {100, 200}) {
    spare_pool_keep(&pool, new unsigned char[size], size);
  }
  given_back = 0;
  spare_pool_give_back_all(&pool);
  EXPECT_EQ(given_back, 2);
  size_t capacity = 0;
  EXPECT_EQ(spare_pool_take(&pool, 1, &capacity), nullptr);
  spare_pool_give_back_all(&pool);
  EXPECT_EQ(given_back, 2);
}

}  // namespace
