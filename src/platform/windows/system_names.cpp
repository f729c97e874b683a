// Names reach the system only through the wide (W) functions, so that a
// name in any script, and one longer than MAX_PATH, means the same file
// whatever the ANSI code page.
#include "platform/windows/system_names.h"

#include <errno.h>
#include <windows.h>

#include <cstring>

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

bool system_name(const char* path, std::wstring* name) {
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
