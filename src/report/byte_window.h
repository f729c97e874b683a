// The input's bytes as the report reads them: forward, through one block
// read at a time, so that memory stays the same whatever the input's size.
#ifndef SMFCARVE_REPORT_BYTE_WINDOW_H_
#define SMFCARVE_REPORT_BYTE_WINDOW_H_

#include <cstddef>
#include <memory>

#include "input/input_file.h"

/// Bytes of input a window holds: one for the headers' fields, one for
/// each thread digesting and checking accepted files.
const size_t kHeaderWindowSize = 64 * 1024;
const size_t kFileWindowSize = 256 * 1024;

struct ByteWindow {
  const InputFile* input;
  size_t capacity;
  // `capacity` bytes, left uninitialised: a window that reads little
  // touches few pages.
  std::unique_ptr<unsigned char[]> block;
  StreamOffset start;  // input offset of block[0]
  size_t length;       // bytes of block that hold input
  bool failed;         // a read failed: nothing more is read
};

/// Prepares `window` to read `input` through `capacity` bytes; false when
/// its memory cannot be had.
bool byte_window_open(ByteWindow* window, const InputFile* input,
                      size_t capacity);

/// Sets `*bytes` to the input's bytes from `offset` on, at most `wanted`
/// (at most window->capacity) and fewer only where the input ends, and returns
/// how many; -1 when reading failed (and from then on).
long long byte_window_get(ByteWindow* window, StreamOffset offset,
                          size_t wanted, const unsigned char** bytes);

/// Returns the byte at `offset`, or -1 past the input's end or on a
/// failed read (see `window->failed`).
inline int byte_window_at(ByteWindow* window, StreamOffset offset) {
  const StreamOffset from = offset - window->start;
  if (from >= 0 && from < static_cast<StreamOffset>(window->length)) {
    return window->block[static_cast<size_t>(from)];
  }
  const unsigned char* bytes;
  return byte_window_get(window, offset, 1, &bytes) == 1 ? bytes[0] : -1;
}

#endif  // SMFCARVE_REPORT_BYTE_WINDOW_H_
