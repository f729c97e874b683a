// Memory a stage of the run is done with, kept for the next stage of the
// process that asks for as much or less rather than given back. Giving
// memory back interrupts every processor the run's threads ran on, which
// costs a virtual machine up to a millisecond a block, a tenth of a run
// over 16 MiB; a process that ends lets it all go at once.
#ifndef SMFCARVE_SPARE_MEMORY_H_
#define SMFCARVE_SPARE_MEMORY_H_

#include <cstddef>

/// Returns a block of at least `size` bytes, aligned as malloc aligns, and
/// sets *capacity to its size: the smallest block kept that is large
/// enough, or a new one. Returns null when none can be had. What the block
/// holds is unspecified.
unsigned char* spare_memory_take(size_t size, size_t* capacity);

/// Keeps `block` (null: nothing), of `capacity` bytes as
/// spare_memory_take said, for a later take; a block kept no longer, the
/// smallest, is given back. Safe from any thread.
void spare_memory_keep(unsigned char* block, size_t capacity);

#endif  // SMFCARVE_SPARE_MEMORY_H_
