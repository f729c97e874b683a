// The platform layer on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#endif

#include "file_io.h"

// Opens `path` with `flags`, again when a signal interrupted the call.
static int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int file_open_read(const char* path) {
  return open_retrying(path, O_RDONLY | O_CLOEXEC);
}

bool file_is_positionable(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return false;
  // Pipes, sockets and terminals fail here with ESPIPE.
  return lseek(fd, 0, SEEK_CUR) >= 0;
}

static FileIdentity identity_of(const struct stat& info) {
  FileIdentity identity = {true, static_cast<uint64_t>(info.st_dev),
                           static_cast<uint64_t>(info.st_ino)};
  return identity;
}

FileIdentity file_identity(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    FileIdentity unknown = {false, 0, 0};
    return unknown;
  }
  return identity_of(info);
}

int64_t file_read_at(int fd, StreamOffset offset, void* dest, size_t length) {
  char* out = static_cast<char*>(dest);
  size_t done = 0;
  while (done < length) {
    ssize_t got =
        pread(fd, out + done, length - done,
              static_cast<off_t>(offset + static_cast<StreamOffset>(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool file_seek(int fd, StreamOffset offset) {
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset;
}


int file_open_write(const char* path, const FileIdentity& avoid) {
  // A new file needs no checks; one that exists may be the input (a name
  // like SOUNDT00.MID), so it is emptied only once it is known not to be.
  int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  if (errno != EEXIST) return -1;
  // Without blocking: a FIFO of that name must not hold the run until a
  // reader comes. A dangling link is followed, as creating the file would.
  fd = open_retrying(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = open_retrying(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  }
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) ||
      S_ISSOCK(info.st_mode)) {
    close(fd);
    return -1;
  }
  if (same_file(identity_of(info), avoid)) {
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  // Devices such as /dev/full cannot be truncated and need not be.
  if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}


bool file_close(int fd) {
  // After EINTR the descriptor is gone on Linux; retrying could close
  // another file, so report the close as failed.
  return close(fd) == 0;
}

bool file_remove(const char* path) { return unlink(path) == 0; }

void ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }

int64_t file_copy_range(int in_fd, StreamOffset offset, int out_fd,
                        size_t length) {
#if defined(__linux__) && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 27))
  loff_t from = static_cast<loff_t>(offset);
  ssize_t copied;
  do {
    copied = copy_file_range(in_fd, &from, out_fd, nullptr, length, 0);
  } while (copied < 0 && errno == EINTR);
  return copied > 0 ? static_cast<int64_t>(copied) : -1;
#else
  (void)in_fd;
  (void)offset;
  (void)out_fd;
  (void)length;
  return -1;
#endif
}

int64_t file_read_some(int fd, void* dest, size_t length) {
  return read(fd, dest, length);
}

int64_t file_write_some(int fd, const void* src, size_t length) {
  return write(fd, src, length);
}

bool write_standard_error(const char* utf8, size_t length) {
  return file_write_fully(STDERR_FILENO, utf8, length);
}

int standard_error_terminal_columns() {
  if (!isatty(STDERR_FILENO)) return 0;
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return 80;
  }
  return size.ws_col;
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
