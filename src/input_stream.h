// The input file as a positioned byte stream, read through one large
// window so that header reads, seeks and searches inside the bytes already
// held never go back to the file.
#ifndef SMFCARVE_INPUT_STREAM_H_
#define SMFCARVE_INPUT_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "common.h"
#include "file_io.h"
#include "input_file.h"

/// Window size for callers without a reason to choose another.
const size_t kDefaultWindowSize = 1024 * 1024;

/// Smallest window: it must hold the longest pattern.
const size_t kMinWindowSize = 4;

/// Largest window: offsets into it are kept in 32 bits.
const size_t kMaxWindowSize = 256 * 1024 * 1024;

struct InputStream {
  int fd;
  FileIdentity identity;
  unsigned char* window;
  size_t window_capacity;
  StreamOffset window_start;  // input offset of window[0]
  size_t window_length;       // bytes held
  bool window_reaches_end;    // the input ends right after the window
  StreamOffset fd_position;   // where the descriptor stands; -1 unknown
  StreamOffset position;      // the stream's current position
  bool at_end;                // end-of-data report, cleared by positioning
  bool failed;                // a read or a positioning failed; never cleared
  uint64_t bytes_fetched;     // bytes taken from the file, for measurement
};

/// Returns how opening `path` went; on Opened, `*input` is ready at
/// position 0 with a window of `window_capacity` bytes (at least 4).
InputOpenResult input_open(InputStream* input, const char* path,
                           size_t window_capacity);

/// Releases the window and closes the file.
void input_close(InputStream* input);

/// Reads up to `count` items of `item_size` bytes into `dest`; returns the
/// number of whole items read. A short read sets the end-of-data report
/// (and the failure flag when reading failed); while the report stands,
/// reads deliver nothing.
size_t input_read(InputStream* input, void* dest, size_t item_size,
                  size_t count);

/// Returns the current position, or -1 when it cannot be taken (the
/// stream has failed).
StreamOffset input_tell(const InputStream* input);

/// Sets the position to `offset`; returns false (position unchanged) when
/// `offset` is negative or the stream has failed. Clears end of data.
bool input_seek(InputStream* input, StreamOffset offset);

/// Moves the position by `delta` bytes; as input_seek otherwise.
bool input_skip(InputStream* input, StreamOffset delta);

/// Returns whether the end-of-data report stands.
bool input_at_end(const InputStream* input);

/// Returns whether a read or a positioning of the file has failed.
bool input_failed(const InputStream* input);

/// Makes the window hold the bytes from `offset` on, at least `min_bytes`
/// of them when the input has that many (`min_bytes` at most 4). Sets
/// `*bytes` to the byte at `offset`, `*ends_input` to whether the input
/// ends right after the bytes held, and returns how many bytes are held
/// from there: 0 at the end of the input or on a failure, which marks the
/// stream failed. Does not move the position or touch end of data.
size_t input_view(InputStream* input, StreamOffset offset, size_t min_bytes,
                  const unsigned char** bytes, bool* ends_input);

/// Sets `*bytes` to the byte at `offset` in the window and returns how
/// many are held from there, without reading: 0 when `offset` is not held.
size_t input_held(const InputStream* input, StreamOffset offset,
                  const unsigned char** bytes);

/// Reads `length` bytes at `offset` straight from the file into `dest`,
/// leaving the window and the position alone; returns the count read,
/// short at the end of the input or on a failure (which marks the stream
/// failed).
size_t input_read_at(InputStream* input, StreamOffset offset, void* dest,
                     size_t length);

#endif  // SMFCARVE_INPUT_STREAM_H_
