// Opening retried after signals, and identities from file status.
#include "platform/posix/descriptors.h"

#include <errno.h>
#include <fcntl.h>

#include <cstdint>

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FileIdentity identity_of_status(const struct stat& info) {
  FileIdentity identity = {true, static_cast<uint64_t>(info.st_dev),
                           static_cast<uint64_t>(info.st_ino)};
  return identity;
}
