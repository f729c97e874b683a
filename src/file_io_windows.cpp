// The platform layer on Windows, over the C runtime's descriptors and the
// handles beneath them.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "file_io.h"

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

int64_t file_read_at(int fd, StreamOffset offset, void* dest, size_t length) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return -1;
  char* out = static_cast<char*>(dest);
  size_t done = 0;
  while (done < length) {
    size_t rest = length - done;
    DWORD want = rest > (1u << 30) ? (1u << 30) : static_cast<DWORD>(rest);
    uint64_t at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(handle, out + done, want, &got, &place)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

bool file_seek(int fd, StreamOffset offset) {
  return _lseeki64(fd, offset, SEEK_SET) == offset;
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


bool file_close(int fd) { return _close(fd) == 0; }

bool file_remove(const char* path) { return _unlink(path) == 0; }

void ignore_broken_pipes() {}

int64_t file_copy_range(int, StreamOffset, int, size_t) { return -1; }

int64_t file_read_some(int fd, void* dest, size_t length) {
  // _read takes an unsigned count; larger requests come back short.
  if (length > (1u << 30)) length = 1u << 30;
  int got = _read(fd, dest, static_cast<unsigned>(length));
  return got < 0 ? -1 : got;
}

int64_t file_write_some(int fd, const void* src, size_t length) {
  if (length > (1u << 30)) length = 1u << 30;
  int put = _write(fd, src, static_cast<unsigned>(length));
  return put < 0 ? -1 : put;
}

bool write_standard_error(const char* utf8, size_t length) {
  return file_write_fully(2, utf8, length);
}

int standard_error_terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    return 0;  // redirected to a file, a pipe or NUL
  }
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

int64_t file_size(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  LARGE_INTEGER size;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileSizeEx(handle, &size)) {
    return -1;
  }
  return size.QuadPart;
}
