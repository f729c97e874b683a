// The platform layer on Windows, over the C runtime's descriptors and the
// handles beneath them. Names arrive as WTF-8 and reach the system only
// through the wide (W) functions, so that a name in any script, and one
// longer than MAX_PATH, means the same file whatever the ANSI code page.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "text/utf8.h"
#include "output/windows_name.h"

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

// Sets errno from the last system error, for callers that look at it.
static void set_errno_from_system() {
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    default:
      errno = EIO;
      break;
  }
}

// Returns a descriptor owning `handle`, or -1 after closing it.
static int descriptor_for(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return -1;
  }
  int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

// Others may read and write a file the tool has open, as with _open.
static const DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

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

int64_t file_read_some_at(int fd, StreamOffset offset, void* dest,
                          size_t length) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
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

unsigned long process_id() { return GetCurrentProcessId(); }

bool open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    HANDLE handle =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, kShareMode, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    int opened = descriptor_for(handle, _O_RDWR);
    if (opened < 0) return false;
    if (opened != fd) {
      bool placed = _dup2(opened, fd) == 0;
      _close(opened);
      if (!placed) return false;
    }
  }
  return true;
}

static void (*stop_cleanup)() = nullptr;

// Runs on a thread of its own. Returning FALSE hands the event on to the
// default handler, which ends the process as the event would.
static BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      stop_cleanup();
      break;
    default:
      break;
  }
  return FALSE;
}

void on_stop_request(void (*cleanup)()) {
  stop_cleanup = cleanup;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void wait_for_the_end() {
  for (;;) Sleep(INFINITE);
}

void pause_briefly() { Sleep(1); }

bool file_close(int fd) { return _close(fd) == 0; }

bool file_remove(const char* path) {
  std::wstring name;
  return system_name(path, &name) && DeleteFileW(name.c_str());
}

void ignore_write_signals() {}

int64_t file_copy_range(int, StreamOffset, int, size_t) { return -1; }

int64_t file_write_some(int fd, const void* src, size_t length) {
  if (length > (1u << 30)) length = 1u << 30;
  int put = _write(fd, src, static_cast<unsigned>(length));
  return put < 0 ? -1 : put;
}

bool write_standard_error(const char* utf8, size_t length) {
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  std::u16string units;
  if (console == nullptr || console == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(console, &mode) ||
      !utf16_from_wtf8(utf8, length, &units)) {
    // Redirected: the bytes as they are, through the C runtime's
    // descriptor, which gives a line end the CR that text files have.
    return file_write_fully(2, utf8, length);
  }
  // A console shows characters, not bytes: in any code page, the names
  // in the text show as typed.
  std::wstring text(units.begin(), units.end());
  const wchar_t* at = text.c_str();
  size_t left = text.size();
  while (left > 0) {
    DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
    // Both halves of a surrogate pair go in one call.
    if (chunk < left && at[chunk - 1] >= 0xD800 && at[chunk - 1] <= 0xDBFF) {
      --chunk;
    }
    DWORD written = 0;
    if (!WriteConsoleW(console, at, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    at += written;
    left -= written;
  }
  return true;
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

// Inputs are read, not mapped, here.
const unsigned char* file_map(int, StreamOffset) { return nullptr; }

void file_unmap(const unsigned char*, StreamOffset) {}

void file_read_ahead(int, StreamOffset, StreamOffset) {}

void file_map_release(const unsigned char*, StreamOffset, size_t) {}

bool file_map_guarded(void (*read_mapped)(void*), void* context) {
  read_mapped(context);
  return true;
}

// The scan runs on one thread here.
unsigned processors_allowed() { return 1; }
