// An input mapped into memory: mapping it whole, letting go of the pages
// read, and reading it under a guard against pages that cannot be had.
// posix/map.cpp and windows/map.cpp hold it, one chosen by the build.
#ifndef SMFCARVE_PLATFORM_MAP_H_
#define SMFCARVE_PLATFORM_MAP_H_

#include <cstddef>

#include "base/offsets.h"

/// Maps the first `size` bytes of `fd` for reading, to be read in order;
/// returns the address, or null when it cannot be mapped here (the caller
/// reads instead).
const unsigned char* file_map(int fd, StreamOffset size);

/// Unmaps what file_map returned for `size` bytes.
void file_unmap(const unsigned char* map, StreamOffset size);

/// Lets the memory behind the mapped bytes [offset, offset + length) go:
/// they are not read again soon. Only the whole pages inside are released.
void file_map_release(const unsigned char* map, StreamOffset offset,
                      size_t length);

/// Calls `read_mapped(context)`, which reads mapped memory, and returns
/// true; returns false instead of ending the process when a page it
/// touched cannot be had because the file shrank or failed under the
/// mapping. `read_mapped` must hold no lock and own no memory when that
/// may happen: it is left at the faulting access.
bool file_map_guarded(void (*read_mapped)(void*), void* context);

#endif  // SMFCARVE_PLATFORM_MAP_H_
