#include "platform/memory.h"

#include <atomic>
#include <cstdlib>

// The blocks left to the end of the process: kept here so that they stay
// reachable, and are not taken for leaks. A run leaves a handful.
static const int kMostBlocksLeft = 16;
static std::atomic<void*> blocks_left[kMostBlocksLeft];

void close_block(void* block, BlocksAtClose at_close) {
  if (!block) return;
  if (at_close == BlocksAtClose::LeaveToExit) {
    for (std::atomic<void*>& place : blocks_left) {
      void* empty = nullptr;
      if (place.compare_exchange_strong(empty, block)) return;
    }
  }
  std::free(block);
}
