#include "report/byte_window.h"

#include <new>

// Bytes read at least: the headers of a flood, many at a time.
static const size_t kWindowReadAhead = 64 * 1024;

bool byte_window_open(ByteWindow* window, const InputFile* input,
                      size_t capacity) {
  window->input = input;
  window->capacity = capacity;
  window->block.reset(new (std::nothrow) unsigned char[capacity]);
  window->start = 0;
  window->length = 0;
  window->failed = false;
  return window->block != nullptr;
}

long long byte_window_get(ByteWindow* window, StreamOffset offset,
                          size_t wanted, const unsigned char** bytes) {
  if (window->failed) return -1;
  if (wanted > window->capacity) wanted = window->capacity;
  StreamOffset from = offset - window->start;
  if (from < 0 || from + static_cast<StreamOffset>(wanted) >
                      static_cast<StreamOffset>(window->length)) {
    // Only forward: the block starts where it is asked for, and holds
    // what is asked for or a little more, never a whole block on the off
    // chance: an accepted file is asked for whole, a header's fields by the
    // few.
    size_t length = wanted > kWindowReadAhead ? wanted : kWindowReadAhead;
    if (length > window->capacity) length = window->capacity;
    const int64_t got =
        input_file_read_at(window->input, offset, window->block.get(), length);
    if (got < 0) {
      window->failed = true;
      return -1;
    }
    window->start = offset;
    window->length = static_cast<size_t>(got);
    from = 0;
  }
  const StreamOffset held = static_cast<StreamOffset>(window->length) - from;
  *bytes = window->block.get() + from;
  return held < static_cast<StreamOffset>(wanted)
             ? held
             : static_cast<long long>(wanted);
}
