// Descriptors over system handles, and system errors as errno values.
#include "platform/windows/handles.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>

void set_errno_from_system() {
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

int descriptor_for(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return -1;
  }
  int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}
