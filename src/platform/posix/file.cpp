// Descriptors on POSIX systems: opening for reading, identity, change
// stamp, size, reads at offsets, writes and closing.
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

#if defined(__linux__)
#include <linux/fs.h>
#endif

#include "platform/posix/descriptors.h"

int file_open_read(const char* path) {
  // Without blocking: opening a FIFO that has no writer would wait for
  // one, before the input could be refused as unpositionable.
  int fd = open_retrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool file_is_positionable(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return false;
  // Pipes, sockets and terminals fail here with ESPIPE.
  return lseek(fd, 0, SEEK_CUR) >= 0;
}

FileIdentity file_identity(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    FileIdentity unknown = {false, 0, 0};
    return unknown;
  }
  return identity_of_status(info);
}

FileChangeStamp file_change_stamp(int fd) {
  struct stat info;
  FileChangeStamp stamp = {false, 0, 0};
  if (fstat(fd, &info) != 0) return stamp;
  // The status change time, which no call can set back, rather than the
  // modification time, which utimensat can.
  stamp.known = true;
  stamp.seconds = static_cast<int64_t>(info.st_ctim.tv_sec);
  stamp.nanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
  return stamp;
}

int64_t file_size(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return -1;
  if (S_ISREG(info.st_mode)) return static_cast<int64_t>(info.st_size);
#if defined(__linux__) && defined(BLKGETSIZE64)
  if (S_ISBLK(info.st_mode)) {
    uint64_t bytes;
    if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
      return static_cast<int64_t>(bytes);
    }
  }
#endif
  return -1;
}

int64_t file_read_some_at(int fd, StreamOffset offset, void* dest,
                          size_t length) {
  return pread(fd, dest, length, static_cast<off_t>(offset));
}

void file_read_ahead(int fd, StreamOffset offset, StreamOffset length) {
  // Advice only: whatever it answers, the reads that follow tell.
  (void)posix_fadvise(fd, static_cast<off_t>(offset),
                      static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

int64_t file_write_some(int fd, const void* src, size_t length) {
  return write(fd, src, length);
}

bool file_close(int fd) {
  // After EINTR the descriptor is gone on Linux; retrying could close
  // another file, so report the close as failed.
  return close(fd) == 0;
}
