// The outputs' files on Windows: names that may be taken, room left,
// creating, replacing and removing by name (as system_names.h forms it).
#include "platform/output_files.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/windows/handles.h"
#include "platform/windows/system_names.h"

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

// A file's identity (volume and file index) is the same by whichever case
// of its name it is reached, so the identity check alone holds here.
bool file_is_input_by_case(const char*, const char*) { return false; }

int64_t file_room_here() {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(".", &available, nullptr, nullptr)) return -1;
  return available.QuadPart > INT64_MAX
             ? INT64_MAX
             : static_cast<int64_t>(available.QuadPart);
}

// NTFS does not write a renamed file's data first.
void file_start_write_back(int) {}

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

bool file_remove(const char* path) {
  std::wstring name;
  return system_name(path, &name) && DeleteFileW(name.c_str());
}

int64_t file_copy_range(int, StreamOffset, int, size_t) { return -1; }
