#include "input/input_file.h"

#include <cstring>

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

InputOpenResult input_file_open(InputFile* input, const char* path,
                                bool map_input) {
  memset(input, 0, sizeof *input);
  input->fd = -1;
  input->size = -1;
  InputOpenResult opened =
      input_open_descriptor(path, &input->fd, &input->identity);
  if (opened != InputOpenResult::Opened) return opened;
  // Files in /proc and the like say they are empty and are not: a size of
  // 0 is taken as unknown, and the input ends where reading does.
  input->size = file_size(input->fd);
  if (input->size == 0) input->size = -1;
  input->map = map_input ? file_map(input->fd, input->size) : nullptr;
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
