#include "report/byte_window.h"

void byte_window_open(ByteWindow* window, const InputFile* input) {
  window->input = input;
  window->block.assign(kWindowSize, 0);
  window->start = 0;
  window->length = 0;
  window->failed = false;
}

long long byte_window_get(ByteWindow* window, StreamOffset offset,
                          size_t wanted, const unsigned char** bytes) {
  if (window->failed) return -1;
  if (wanted > kWindowSize) wanted = kWindowSize;
  StreamOffset from = offset - window->start;
  if (from < 0 || from + static_cast<StreamOffset>(wanted) >
                      static_cast<StreamOffset>(window->length)) {
    // Only forward: the block starts where it is asked for.
    const int64_t got = input_file_read_at(window->input, offset,
                                           window->block.data(), kWindowSize);
    if (got < 0) {
      window->failed = true;
      return -1;
    }
    window->start = offset;
    window->length = static_cast<size_t>(got);
    from = 0;
  }
  const StreamOffset held = static_cast<StreamOffset>(window->length) - from;
  *bytes = window->block.data() + from;
  return held < static_cast<StreamOffset>(wanted)
             ? held
             : static_cast<long long>(wanted);
}
