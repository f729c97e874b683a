// Files on Windows, over the C runtime's descriptors and the handles
// beneath them. Names arrive as WTF-8 and reach the system only
// through the wide (W) functions, so that a name in any script, and one
// longer than MAX_PATH, means the same file whatever the ANSI code page.
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/windows/handles.h"
#include "text/windows_name.h"
#include "text/wtf8.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t),
              "Windows names are 16-bit units");

// Returns the full, normalised form of `name` (relative names against the
// current directory, '/' as '\', "." and ".." resolved), or an empty
// string when the system cannot form it.
static std::wstring full_name(const std::wstring& name) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD needed = GetFullPathNameW(
        name.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (needed == 0) return std::wstring();
    if (needed < full.size()) {
      full.resize(needed);
      return full;
    }
    full.assign(needed, L'\0');  // the count then includes the final NUL
  }
}

// Turns the WTF-8 name `path` into the name the W functions are given in
// `*name`: the same name in UTF-16, or, when its full form is long enough
// to meet MAX_PATH, that full form in extended length, which the system
// takes as it stands. Returns false with errno set when `path` is not
// WTF-8, which no command line produces.
static bool system_name(const char* path, std::wstring* name) {
  std::u16string units;
  if (!utf16_from_wtf8(path, strlen(path), &units)) {
    errno = EINVAL;
    return false;
  }
  name->assign(units.begin(), units.end());
  if (name->compare(0, 4, L"\\\\?\\") == 0) return true;  // as typed
  std::wstring full = full_name(*name);
  if (full.size() < kLongWindowsName) return true;
  std::u16string long_form =
      extended_length_name(std::u16string(full.begin(), full.end()));
  name->assign(long_form.begin(), long_form.end());
  return true;
}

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

bool file_may_replace(const char* path, const FileIdentity& avoid) {
  std::wstring name;
  if (!system_name(path, &name)) return false;
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, kShareMode, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A link that leads nowhere is replaced; anything else that cannot
    // be written to is refused.
    DWORD error = GetLastError();
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
  }
  int fd = descriptor_for(handle, _O_WRONLY);
  if (fd < 0) return false;
  bool is_input = same_file(file_identity(fd), avoid);
  _close(fd);
  return !is_input;
}

int file_create_unnamed() { return -1; }

bool file_link_unnamed(int, const char*) {
  errno = ENOSYS;
  return false;
}

int file_create_new(const char* path) {
  std::wstring name;
  if (!system_name(path, &name)) return -1;
  // Shared for deletion, so that a stop request can remove it while it is
  // still open.
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE,
                              kShareMode | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return descriptor_for(handle, _O_WRONLY);
}

bool file_replace(const char* from, const char* to) {
  std::wstring from_name, to_name;
  return system_name(from, &from_name) && system_name(to, &to_name) &&
         MoveFileExW(from_name.c_str(), to_name.c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

bool file_close(int fd) { return _close(fd) == 0; }

bool file_remove(const char* path) {
  std::wstring name;
  return system_name(path, &name) && DeleteFileW(name.c_str());
}

int64_t file_copy_range(int, StreamOffset, int, size_t) { return -1; }

int64_t file_write_some(int fd, const void* src, size_t length) {
  if (length > (1u << 30)) length = 1u << 30;
  int put = _write(fd, src, static_cast<unsigned>(length));
  if (put >= 0) return put;
  // Source bytes the system could not read in, such as mapped pages of
  // an input that shrank, are the input's failure, as EFAULT is on POSIX.
  switch (GetLastError()) {
    case ERROR_NOACCESS:
    case ERROR_SWAPERROR:
    case ERROR_INVALID_USER_BUFFER:
      errno = EFAULT;
      break;
    default:
      break;
  }
  return -1;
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
