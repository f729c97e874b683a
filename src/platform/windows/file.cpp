// Descriptors on Windows, over the C runtime's and the handles beneath
// them: opening for reading, identity, change stamp, size, reads at
// offsets, writes and closing. Names reach the system as system_names.h
// forms them.
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/windows/handles.h"
#include "platform/windows/system_names.h"

int file_open_read(const char* path) {
  std::wstring name;
  if (!system_name(path, &name)) return -1;
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, kShareMode, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return descriptor_for(handle, _O_RDONLY);
  // A directory opens only with backup semantics. Open it so, so that a
  // directory input is reported as unreadable, as on POSIX, and not as a
  // name that does not exist.
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    set_errno_from_system();
    return -1;
  }
  handle =
      CreateFileW(name.c_str(), GENERIC_READ, kShareMode | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return descriptor_for(handle, _O_RDONLY);
}

bool file_is_positionable(int fd) {
  HANDLE handle = handle_of(fd);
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
  HANDLE handle = handle_of(fd);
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

FileChangeStamp file_change_stamp(int fd) {
  FileChangeStamp stamp = {false, 0, 0};
  HANDLE handle = handle_of(fd);
  FILE_BASIC_INFO info;
  if (handle == INVALID_HANDLE_VALUE ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &info,
                                    sizeof info)) {
    return stamp;
  }
  // The change time, in 100 ns ticks: any write, cut or growth moves it.
  stamp.known = true;
  stamp.seconds = info.ChangeTime.QuadPart / 10000000;
  stamp.nanoseconds = info.ChangeTime.QuadPart % 10000000 * 100;
  return stamp;
}

int64_t file_size(int fd) {
  HANDLE handle = handle_of(fd);
  LARGE_INTEGER size;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileSizeEx(handle, &size)) {
    return -1;
  }
  return size.QuadPart;
}

int64_t file_read_some_at(int fd, StreamOffset offset, void* dest,
                          size_t length) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // ReadFile takes a 32-bit count; larger requests come back short.
  DWORD want = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
  uint64_t at = static_cast<uint64_t>(offset);
  OVERLAPPED place = {};
  place.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
  place.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD got = 0;
  if (!ReadFile(handle, dest, want, &got, &place)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return got;
}

// Reading ahead by descriptor has no counterpart here; a mapped input is
// read ahead by the system as its pages are touched in order.
void file_read_ahead(int, StreamOffset, StreamOffset) {}

// Returns whether `error`, from a failed write, says the source bytes
// could not be read in, such as mapped pages of an input that shrank:
// that is the input's failure, as EFAULT is on POSIX.
static bool source_unreadable(DWORD error) {
  return error == ERROR_NOACCESS || error == ERROR_SWAPERROR ||
         error == ERROR_INVALID_USER_BUFFER;
}

// Writes through the C runtime, which gives a descriptor in text mode
// the CR of its line ends. As file_write_some.
static int64_t write_through_runtime(int fd, const void* src, size_t length) {
  int put = _write(fd, src, static_cast<unsigned>(length));
  if (put >= 0) return put;
  if (source_unreadable(GetLastError())) errno = EFAULT;
  return -1;
}

// Writes to the handle beneath `fd`, which must be in binary mode, with
// one WriteFile. As file_write_some.
static int64_t write_through_system(int fd, const void* src, size_t length) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  DWORD put = 0;
  if (WriteFile(handle, src, static_cast<DWORD>(length), &put, nullptr)) {
    return put;
  }
  const DWORD error = GetLastError();
  if (source_unreadable(error)) {
    errno = EFAULT;
  } else if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
    errno = ENOSPC;  // room the writer may make
  } else {
    set_errno_from_system();
  }
  return -1;
}

int64_t file_write_some(int fd, const void* src, size_t length) {
  if (length > (1u << 30)) length = 1u << 30;
  // The standard descriptors may be in text mode. Every other one was
  // opened here in binary mode (descriptor_for) and is written by the
  // system itself: a write the system cuts short, as when mapped source
  // pages go away under it, then comes back as the count written, where
  // Wine's C runtime reports it failed under a stale error code.
  if (fd <= 2) return write_through_runtime(fd, src, length);
  return write_through_system(fd, src, length);
}

bool file_close(int fd) { return _close(fd) == 0; }
