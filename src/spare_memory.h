// Memory a stage of the run is done with, kept for the next stage of the
// process that asks for as much or less rather than given back. Giving
// memory back interrupts every processor the run's threads ran on, which
// costs a virtual machine up to a millisecond a block, a tenth of a run
// over 16 MiB; a process that ends lets it all go at once.
#ifndef SMFCARVE_SPARE_MEMORY_H_
#define SMFCARVE_SPARE_MEMORY_H_

#include <cstddef>

#ifndef _WIN32
#include <mutex>
#endif

/// Blocks a pool keeps at most.
const size_t kMostSparePlaces = 6;

/// Blocks of one kind kept for reuse: `places` (at most kMostSparePlaces)
/// of them, each handed to `give_back` once it is kept no longer.
struct SparePool {
  struct Kept {
    unsigned char* block;
    size_t capacity;
  };
  constexpr SparePool(size_t places_kept,
                      void (*give_back_block)(unsigned char*, size_t))
      : places(places_kept), give_back(give_back_block), kept() {}
  size_t places;
  void (*give_back)(unsigned char* block, size_t capacity);
#ifndef _WIN32
  std::mutex lock;
#endif
  Kept kept[kMostSparePlaces];
};

/// Takes the smallest block of `pool` that holds `size` bytes and sets
/// *capacity to its size; returns null, and leaves *capacity, when none
/// does. Safe from any thread.
unsigned char* spare_pool_take(SparePool* pool, size_t size, size_t* capacity);

/// Keeps `block` (null: nothing), of `capacity` bytes, in `pool`: in an
/// empty place, or in place of the smallest block kept where that is
/// smaller. Gives back the block that is not kept. Safe from any thread.
void spare_pool_keep(SparePool* pool, unsigned char* block, size_t capacity);

/// Gives back every block `pool` keeps. Safe from any thread.
void spare_pool_give_back_all(SparePool* pool);

/// Returns a block of at least `size` bytes, aligned as malloc aligns, and
/// sets *capacity to its size: the smallest block kept that is large
/// enough, or a new one. Returns null when none can be had. What the block
/// holds is unspecified.
unsigned char* spare_memory_take(size_t size, size_t* capacity);

/// Keeps `block` (null: nothing), of `capacity` bytes as
/// spare_memory_take said, for a later take; a block kept no longer, the
/// smallest, is given back. Safe from any thread.
void spare_memory_keep(unsigned char* block, size_t capacity);

/// Gives back every block kept for spare_memory_take: for a stage that
/// needs the room they take. Safe from any thread.
void spare_memory_give_back_all();

#endif  // SMFCARVE_SPARE_MEMORY_H_
