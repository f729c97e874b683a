#include "input/input_file.h"

#include <cstring>

#include "platform/map.h"

InputOpenResult input_open_descriptor(const char* path, int* fd,
                                      FileIdentity* identity) {
  int opened = file_open_read(path);
  if (opened < 0) return InputOpenResult::CannotOpen;
  // Without its identity the input could not be told from an output of
  // the same name, and would be overwritten.
  *identity = file_identity(opened);
  if (!identity->known || !file_is_positionable(opened)) {
    file_close(opened);
    return InputOpenResult::NotReadable;
  }
  *fd = opened;
  return InputOpenResult::Opened;
}

// Bytes the first read of an input that is read rather than mapped asks
// for, to tell a file that ends before its declared size.
static const size_t kFirstReadSize = 4096;

// Returns whether the input, read rather than mapped, delivers the bytes
// its size promises at its first read, as far as that read goes.
static bool first_read_holds(const InputFile* input) {
  unsigned char first[kFirstReadSize];
  size_t want = input->size < static_cast<StreamOffset>(sizeof first)
                    ? static_cast<size_t>(input->size)
                    : sizeof first;
  return file_read_at(input->fd, 0, first, want) == static_cast<int64_t>(want);
}

InputOpenResult input_file_open(InputFile* input, const char* path,
                                bool map_input) {
  memset(input, 0, sizeof *input);
  input->fd = -1;
  input->size = -1;
  InputOpenResult opened =
      input_open_descriptor(path, &input->fd, &input->identity);
  if (opened != InputOpenResult::Opened) return opened;
  // Before the size: a change that comes after it then moves the stamp on.
  input->changed = file_change_stamp(input->fd);
  // Files in /proc say they are empty and are not, files in /sys say they
  // hold a page and hold a line: either size is taken as unknown, and the
  // input ends where reading does. Nothing was read before, so an input
  // cut before its first read is read as it is now.
  input->size = file_size(input->fd);
  if (input->size == 0) input->size = -1;
  input->map = map_input ? file_map(input->fd, input->size) : nullptr;
  if (!input->map && input->size > 0 && !first_read_holds(input)) {
    input->size = -1;
  }
  return InputOpenResult::Opened;
}

void input_file_unmap(InputFile* input) {
  if (input->map) file_unmap(input->map, input->size);
  input->map = nullptr;
}

void input_file_close_at_exit(InputFile* input) {
  input->map = nullptr;
  input_file_close(input);
}

void input_file_close(InputFile* input) {
  input_file_unmap(input);
  if (input->fd >= 0) file_close(input->fd);
  input->fd = -1;
}

int64_t input_file_read_at(const InputFile* input, StreamOffset offset,
                           void* dest, size_t length) {
  int64_t got = file_read_at(input->fd, offset, dest, length);
  if (got < 0) return -1;
  if (input->size >= 0 && static_cast<size_t>(got) < length &&
      offset + got < input->size) {
    return -1;
  }
  return got;
}

bool input_file_unchanged(const InputFile* input) {
  if (input->size >= 0 && file_size(input->fd) < input->size) return false;
  const FileChangeStamp now = file_change_stamp(input->fd);
  return now.known == input->changed.known &&
         now.seconds == input->changed.seconds &&
         now.nanoseconds == input->changed.nanoseconds;
}

// How far ahead of a reader an input read rather than mapped is asked
// for, and in steps of how much: past the slices the threads index ahead.
static const StreamOffset kReadAheadWindow = 32 * 1024 * 1024;
static const StreamOffset kReadAheadStep = 8 * 1024 * 1024;

void input_file_read_ahead(const InputFile* input, StreamOffset reached) {
  // A mapped input asks for nothing: its mapping is sequential, so each
  // page missed brings in a whole read-ahead window around it, in the
  // large requests the disk reads fastest.
  if (input->map || reached % kReadAheadStep != 0) return;
  StreamOffset from = reached + kReadAheadWindow;
  if (reached == 0) from = 0;
  StreamOffset end = reached + kReadAheadWindow + kReadAheadStep;
  if (input->size >= 0 && end > input->size) end = input->size;
  if (from < end) file_read_ahead(input->fd, from, end - from);
}

void input_file_release(const InputFile* input, StreamOffset from,
                        StreamOffset to) {
  if (!input->map) return;
  from = from > kFaultAround ? from - kFaultAround : 0;
  to = to + kFaultAround < input->size ? to + kFaultAround : input->size;
  if (to > from) {
    file_map_release(input->map, from, static_cast<size_t>(to - from));
  }
}

bool input_file_release_due(const InputFile* input, StreamOffset released_to,
                            StreamOffset to) {
  return input->map && to - released_to >= kMappedReleaseBatch;
}

void input_file_release_behind(const InputFile* input,
                               StreamOffset* released_to, StreamOffset to) {
  if (!input_file_release_due(input, *released_to, to)) return;
  file_map_release(input->map, *released_to,
                   static_cast<size_t>(to - *released_to));
  *released_to = to;
}
