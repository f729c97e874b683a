// What the outputs need to know of the file system on Windows.
#include <windows.h>

#include "platform/file.h"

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
