#include "spare_memory.h"

#include <cstdlib>

#ifndef _WIN32
#include <mutex>
#endif

// Blocks kept at most: a run asks for a handful (the slices' slots and
// the evaluation's own, the writer's buffers), and tests run many.
static const size_t kMostKept = 6;

struct KeptBlock {
  unsigned char* block;
  size_t capacity;
};

struct SparePool {
#ifndef _WIN32
  std::mutex lock;
#endif
  KeptBlock kept[kMostKept] = {};
};
static SparePool pool;

unsigned char* spare_memory_take(size_t size, size_t* capacity) {
  {
#ifndef _WIN32
    std::lock_guard<std::mutex> hold(pool.lock);
#endif
    KeptBlock* best = nullptr;
    for (KeptBlock& kept : pool.kept) {
      if (kept.block && kept.capacity >= size &&
          (!best || kept.capacity < best->capacity)) {
        best = &kept;
      }
    }
    if (best) {
      unsigned char* block = best->block;
      *capacity = best->capacity;
      *best = KeptBlock{nullptr, 0};
      return block;
    }
  }
  unsigned char* block =
      static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
  *capacity = block ? size : 0;
  return block;
}

void spare_memory_keep(unsigned char* block, size_t capacity) {
  if (!block) return;
  {
#ifndef _WIN32
    std::lock_guard<std::mutex> hold(pool.lock);
#endif
    KeptBlock* smallest = nullptr;
    for (KeptBlock& kept : pool.kept) {
      if (!kept.block) {
        kept = KeptBlock{block, capacity};
        return;
      }
      if (!smallest || kept.capacity < smallest->capacity) smallest = &kept;
    }
    if (smallest->capacity < capacity) {
      // The smallest goes instead of this one.
      unsigned char* replaced = smallest->block;
      *smallest = KeptBlock{block, capacity};
      block = replaced;
    }
  }
  free(block);
}
