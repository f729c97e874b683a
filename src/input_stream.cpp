/*
 * Serves reads at arbitrary offsets from one contiguous window of file bytes, refilled on demand.
 * Three offsets move independently: where the window starts, where the descriptor stands, and the
 * stream's position, so a seek costs no file access until a read misses the window. Window reads
 * go through input_view, which calls load_window on a miss, while input_read_at bypasses the
 * window but shares the descriptor. A failed seek or read sets a lasting flag that makes later
 * reads return 0. A stream must be opened first.
 */
#include "input_stream.h"

#include <cstdlib>
#include <cstring>

static size_t read_direct(InputStream* input, StreamOffset offset,
                          unsigned char* dest, size_t length);

InputOpenResult input_open(InputStream* input, const char* path,
                           size_t window_capacity) {
  // Zeroing gives an empty window at offset 0. The descriptor needs its own -1, since 0 is a valid
  // one; input_close after a failed open then has nothing to release.
  memset(input, 0, sizeof *input);
  input->fd = -1;
  if (window_capacity < kMinWindowSize) window_capacity = kMinWindowSize;
  if (window_capacity > kMaxWindowSize) window_capacity = kMaxWindowSize;
  int fd;
  FileIdentity identity;
  InputOpenResult opened = input_open_descriptor(path, &fd, &identity);
  if (opened != InputOpenResult::Opened) return opened;
  unsigned char* window = static_cast<unsigned char*>(malloc(window_capacity));
  if (!window) {
    file_close(fd);
    return InputOpenResult::NoMemory;
  }
  // Filled in only once both the descriptor and the window exist, so a failed open leaves the
  // stream owning neither.
  input->fd = fd;
  input->identity = identity;
  input->window = window;
  input->window_capacity = window_capacity;
  input->fd_position = -1;  // unknown until the first read positions it
  return InputOpenResult::Opened;
}

void input_close(InputStream* input) {
  free(input->window);
  input->window = nullptr;
  if (input->fd >= 0) file_close(input->fd);
  input->fd = -1;
}

// Moves the descriptor to `offset` unless it stands there already.
static bool place_descriptor(InputStream* input, StreamOffset offset) {
  // Sequential reads skip the seek here. The unknown mark -1 can't match, because callers turn
  // negative offsets away.
  if (input->fd_position == offset) return true;
  if (!file_seek(input->fd, offset)) {
    input->fd_position = -1;
    input->failed = true;
    return false;
  }
  input->fd_position = offset;
  return true;
}

// Refills the window so that it starts at `offset`, keeping the bytes it
// already holds from there on so that a scan across the window's end
// takes each byte from the file once.
static bool load_window(InputStream* input, StreamOffset offset) {
  StreamOffset window_end =
      input->window_start + static_cast<StreamOffset>(input->window_length);
  size_t kept = 0;
  if (offset >= input->window_start && offset < window_end) {
    // With 8 bytes held from 100 and a refill at 106, 2 bytes are kept and reading resumes at 108
    // for up to 6 more.
    kept = static_cast<size_t>(window_end - offset);
    // The ranges overlap when more than half the window is kept, hence memmove. Pointers handed
    // out by earlier views no longer show the same bytes afterwards.
    memmove(input->window, input->window + (offset - input->window_start),
            kept);
  }
  input->window_start = offset;
  input->window_length = kept;
  input->window_reaches_end = false;
  StreamOffset read_from = offset + static_cast<StreamOffset>(kept);
  if (!place_descriptor(input, read_from)) return false;
  size_t wanted = input->window_capacity - kept;
  int64_t got = file_read_fully(input->fd, input->window + kept, wanted);
  if (got < 0) {
    // After a failed read the descriptor could stand anywhere.
    input->fd_position = -1;
    input->failed = true;
    return false;
  }
  input->fd_position += got;
  input->bytes_fetched += static_cast<uint64_t>(got);
  input->window_length = kept + static_cast<size_t>(got);
  // Only a short read proves the end. If the file ends exactly where the window fills, this stays
  // false until a view at that offset reads 0 bytes.
  input->window_reaches_end = static_cast<size_t>(got) < wanted;
  return true;
}

size_t input_view(InputStream* input, StreamOffset offset, size_t min_bytes,
                  const unsigned char** bytes, bool* ends_input) {
  *ends_input = true;
  if (input->failed || offset < 0) return 0;
  StreamOffset window_end =
      input->window_start + static_cast<StreamOffset>(input->window_length);
  // An offset equal to the window's end counts as held with 0 bytes available, so a known end is
  // answered without another read.
  bool held = offset >= input->window_start && offset <= window_end;
  if (held) {
    size_t available = static_cast<size_t>(window_end - offset);
    if (available >= min_bytes || input->window_reaches_end) {
      *bytes = input->window + (offset - input->window_start);
      *ends_input = input->window_reaches_end;
      return available;
    }
  } else if (offset > window_end && input->window_reaches_end) {
    return 0;  // past the end seen when the window was filled
  }
  if (!load_window(input, offset)) return 0;
  *bytes = input->window;
  *ends_input = input->window_reaches_end;
  return input->window_length;
}

size_t input_held(const InputStream* input, StreamOffset offset,
                  const unsigned char** bytes) {
  StreamOffset into_window = offset - input->window_start;
  // The sign is tested before the cast, as a negative difference would turn into a huge unsigned
  // value.
  if (input->failed || into_window < 0 ||
      static_cast<uint64_t>(into_window) >= input->window_length) {
    return 0;
  }
  *bytes = input->window + into_window;
  return input->window_length - static_cast<size_t>(into_window);
}

size_t input_read_at(InputStream* input, StreamOffset offset, void* dest,
                     size_t length) {
  if (input->failed || offset < 0) return 0;
  return read_direct(input, offset, static_cast<unsigned char*>(dest), length);
}

// Reads `length` bytes at `offset` straight from the file into `dest`;
// returns the count read.
static size_t read_direct(InputStream* input, StreamOffset offset,
                          unsigned char* dest, size_t length) {
  if (!place_descriptor(input, offset)) return 0;
  int64_t got = file_read_fully(input->fd, dest, length);
  if (got < 0) {
    input->fd_position = -1;
    input->failed = true;
    return 0;
  }
  // Keeping this current lets the next window refill notice that the descriptor has moved.
  input->fd_position += got;
  input->bytes_fetched += static_cast<uint64_t>(got);
  return static_cast<size_t>(got);
}

size_t input_read(InputStream* input, void* dest, size_t item_size,
                  size_t count) {
  // Most reads are header fields inside the window: no checks beyond this.
  size_t wanted_bytes = item_size * count;
  StreamOffset into_window = input->position - input->window_start;
  if (!input->at_end && !input->failed && wanted_bytes != 0 &&
      into_window >= 0 &&
      static_cast<uint64_t>(into_window) + wanted_bytes <=
          input->window_length) {
    const unsigned char* from = input->window + into_window;
    if (wanted_bytes == 12) {
      memcpy(dest, from, 12);  // a header's fields: one move, not a call
    } else {
      memcpy(dest, from, wanted_bytes);
    }
    input->position += static_cast<StreamOffset>(wanted_bytes);
    return count;
  }
  // A request for zero bytes returns 0 without raising the end-of-data report.
  if (input->at_end || input->failed || item_size == 0 || count == 0) {
    if (!input->failed && item_size != 0 && count != 0) input->at_end = true;
    return 0;
  }
  unsigned char* out = static_cast<unsigned char*>(dest);
  size_t done = 0;
  // A read across the window's end takes several rounds: 12 bytes with 8 held copies 8, refills,
  // then copies 4.
  while (done < wanted_bytes) {
    size_t rest = wanted_bytes - done;
    const unsigned char* bytes = nullptr;
    bool ends_input = false;
    size_t available =
        input_view(input, input->position, 1, &bytes, &ends_input);
    if (available == 0) break;
    size_t take = available < rest ? available : rest;
    memcpy(out + done, bytes, take);
    done += take;
    input->position += static_cast<StreamOffset>(take);
  }
  if (done < wanted_bytes) input->at_end = true;
  // A trailing partial item is copied and passed over but not counted: 10 bytes left for three
  // 4-byte items returns 2.
  return done / item_size;
}

StreamOffset input_tell(const InputStream* input) {
  return input->failed ? -1 : input->position;
}

bool input_seek(InputStream* input, StreamOffset offset) {
  if (input->failed || offset < 0) return false;
  // An offset past the end is accepted; the next read reports it.
  input->position = offset;
  input->at_end = false;
  return true;
}

bool input_skip(InputStream* input, StreamOffset delta) {
  if (input->failed) return false;
  // The position is never negative, so this subtraction can't overflow. A negative delta passes,
  // and input_seek rejects a sum below 0.
  if (delta > INT64_MAX - input->position) return false;
  return input_seek(input, input->position + delta);
}

bool input_at_end(const InputStream* input) { return input->at_end; }

bool input_failed(const InputStream* input) { return input->failed; }
