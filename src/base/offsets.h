// Offsets into the input, shared by every layer that reads or copies it.
#ifndef SMFCARVE_BASE_OFFSETS_H_
#define SMFCARVE_BASE_OFFSETS_H_

#include <cstdint>

/// A byte offset from the start of the input. Signed 64-bit so that dumps
/// past 2 GiB and 4 GiB work like any other input; compared as signed.
typedef int64_t StreamOffset;

/// Result of a search that found nothing.
const StreamOffset kNotFound = -1;

#endif  // SMFCARVE_BASE_OFFSETS_H_
