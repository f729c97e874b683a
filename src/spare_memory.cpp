/*
 * Blocks move between callers and a fixed table of places, under a lock except on Windows. Taking
 * a block empties its place, so it has one owner at a time and returns only through a keep. The
 * heap functions at the end run the same pool code over malloc and free, and allocate only when no
 * kept block is large enough.
 */
#include "spare_memory.h"

#include <cstdlib>
#include <utility>

unsigned char* spare_pool_take(SparePool* pool, size_t size, size_t* capacity) {
#ifndef _WIN32
  std::lock_guard<std::mutex> hold(pool->lock);
#endif
  SparePool::Kept* best = nullptr;
  for (size_t i = 0; i < pool->places; ++i) {
    SparePool::Kept& kept = pool->kept[i];
    if (kept.block && kept.capacity >= size &&
        (!best || kept.capacity < best->capacity)) {
      best = &kept;
    }
  }
  if (!best) return nullptr;
  unsigned char* block = best->block;
  *capacity = best->capacity;
  *best = SparePool::Kept{nullptr, 0};
  return block;
}

void spare_pool_keep(SparePool* pool, unsigned char* block, size_t capacity) {
  if (!block) return;
  {
#ifndef _WIN32
    std::lock_guard<std::mutex> hold(pool->lock);
#endif
    SparePool::Kept* place = nullptr;
    for (size_t i = 0; i < pool->places; ++i) {
      SparePool::Kept& kept = pool->kept[i];
      if (!kept.block) {
        place = &kept;
        break;
      }
      if (!place || kept.capacity < place->capacity) place = &kept;
    }
    if (!place->block || place->capacity < capacity) {
      // With full places of 4, 8 and 16 KiB, keeping 6 KiB swaps out the 4; keeping 2 KiB swaps
      // nothing. An empty place leaves block null, so nothing is given back.
      std::swap(block, place->block);
      std::swap(capacity, place->capacity);
    }
  }
  if (block) pool->give_back(block, capacity);
}

void spare_pool_give_back_all(SparePool* pool) {
  // Copied out so that give_back runs once the lock is let go and holds up no other thread.
  SparePool::Kept kept[kMostSparePlaces];
  {
#ifndef _WIN32
    std::lock_guard<std::mutex> hold(pool->lock);
#endif
    for (size_t i = 0; i < pool->places; ++i) {
      kept[i] = pool->kept[i];
      pool->kept[i] = SparePool::Kept{nullptr, 0};
    }
  }
  for (size_t i = 0; i < pool->places; ++i) {
    if (kept[i].block) pool->give_back(kept[i].block, kept[i].capacity);
  }
}

static void free_block(unsigned char* block, size_t) { free(block); }

// A run asks for a handful (the slices' slots and the evaluation's own,
// the writer's buffers), and tests run many.
static SparePool heap_blocks(kMostSparePlaces, free_block);

unsigned char* spare_memory_take(size_t size, size_t* capacity) {
  if (unsigned char* block = spare_pool_take(&heap_blocks, size, capacity)) {
    return block;
  }
  // malloc may return null for 0 bytes, which would look like a failure here, so it gets at least
  // 1.
  unsigned char* block =
      static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
  *capacity = block ? size : 0;
  return block;
}

void spare_memory_keep(unsigned char* block, size_t capacity) {
  spare_pool_keep(&heap_blocks, block, capacity);
}

void spare_memory_give_back_all() { spare_pool_give_back_all(&heap_blocks); }
