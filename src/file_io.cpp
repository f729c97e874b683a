#include "file_io.h"

#include <cerrno>
#include <csignal>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#ifdef _WIN32

int file_open_read(const char* path) {
  int fd = _open(path, _O_RDONLY | _O_BINARY);
  if (fd >= 0) return fd;
  // _open refuses directories outright. Open them by handle instead, so
  // that a directory input is reported as unreadable, as on POSIX, and
  // not as a name that does not exist.
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return -1;
  }
  HANDLE handle =
      CreateFileA(path, GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                       _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

bool file_is_positionable(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Pipes and consoles cannot be read at chosen offsets.
  if (GetFileType(handle) != FILE_TYPE_DISK) return false;
  // A directory is a disk object too.
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  return _lseeki64(fd, 0, SEEK_CUR) >= 0;
}

FileIdentity file_identity(int fd) {
  FileIdentity identity = {false, 0, 0};
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle != INVALID_HANDLE_VALUE &&
      GetFileInformationByHandle(handle, &info)) {
    identity.known = true;
    identity.device = info.dwVolumeSerialNumber;
    identity.file =
        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  return identity;
}

bool file_seek(int fd, StreamOffset offset) {
  return _lseeki64(fd, offset, SEEK_SET) == offset;
}

int64_t file_read_fully(int fd, void* dest, size_t length) {
  char* out = static_cast<char*>(dest);
  size_t done = 0;
  while (done < length) {
    size_t want = length - done;
    if (want > (1u << 30)) want = 1u << 30;
    int got = _read(fd, out + done, static_cast<unsigned>(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int file_open_write(const char* path, const FileIdentity& avoid) {
  // As on POSIX: a new file needs no checks, an existing one may be the
  // input and is emptied only once it is known not to be.
  int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                 _S_IREAD | _S_IWRITE);
  if (fd >= 0) return fd;
  if (errno != EEXIST) return -1;
  fd = _open(path, _O_WRONLY | _O_BINARY);
  if (fd < 0) return -1;
  if (same_file(file_identity(fd), avoid)) {
    _close(fd);
    return -1;
  }
  if (_chsize_s(fd, 0) != 0) {
    _close(fd);
    return -1;
  }
  return fd;
}

bool file_write_fully(int fd, const void* src, size_t length) {
  const char* in = static_cast<const char*>(src);
  while (length > 0) {
    size_t want = length > (1u << 30) ? (1u << 30) : length;
    int put = _write(fd, in, static_cast<unsigned>(want));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
    in += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

bool file_close(int fd) { return _close(fd) == 0; }

bool file_remove(const char* path) { return _unlink(path) == 0; }

void ignore_broken_pipes() {}

int64_t file_copy_range(int, StreamOffset, int, size_t) { return -1; }

#else  // POSIX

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

bool file_seek(int fd, StreamOffset offset) {
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset;
}

int64_t file_read_fully(int fd, void* dest, size_t length) {
  char* out = static_cast<char*>(dest);
  size_t done = 0;
  while (done < length) {
    ssize_t got = read(fd, out + done, length - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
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

bool file_write_fully(int fd, const void* src, size_t length) {
  const char* in = static_cast<const char*>(src);
  while (length > 0) {
    ssize_t put = write(fd, in, length);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
    in += put;
    length -= static_cast<size_t>(put);
  }
  return true;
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

#endif

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.file == b.file;
}
