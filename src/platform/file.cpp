// The parts of file.h that are the same everywhere, written over the
// per-platform primitives.
#include "platform/file.h"

#include <errno.h>

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.file == b.file;
}

int64_t file_read_at(int fd, StreamOffset offset, void* dest, size_t length) {
  char* out = static_cast<char*>(dest);
  size_t done = 0;
  while (done < length) {
    int64_t got =
        file_read_some_at(fd, offset + static_cast<StreamOffset>(done),
                          out + done, length - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool file_write_fully(int fd, const void* src, size_t length, size_t* written) {
  const char* in = static_cast<const char*>(src);
  while (length > 0) {
    int64_t put = file_write_some(fd, in, length);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
    in += put;
    length -= static_cast<size_t>(put);
    if (written) *written += static_cast<size_t>(put);
  }
  return true;
}
