// Directories on Windows, by the names system_names.h forms.
#include "platform/directory.h"

#include <errno.h>
#include <windows.h>

#include <vector>

#include "platform/windows/handles.h"
#include "platform/windows/system_names.h"
#include "text/wtf8.h"

// Makes one directory, or finds one there already.
static bool make_one(const std::string& path) {
  std::wstring name;
  if (!system_name(path.c_str(), &name)) return false;
  if (CreateDirectoryW(name.c_str(), nullptr)) return true;
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    errno = ENOTDIR;
    return false;
  }
  set_errno_from_system();
  return false;
}

// Whether `c` parts a path's components.
static bool is_separator(char c) { return c == '/' || c == '\\'; }

bool directory_make_all(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Each prefix that ends before a separator, past a drive ("C:\") or a
  // share's first parts, then the whole path.
  for (size_t i = 1; i < path.size(); ++i) {
    if (!is_separator(path[i]) || is_separator(path[i - 1]) ||
        path[i - 1] == ':') {
      continue;
    }
    const std::string prefix = path.substr(0, i);
    // "\\server\share" cannot be made: it is there or not.
    if (is_separator(prefix[0]) && prefix.size() > 1 &&
        is_separator(prefix[1])) {
      continue;
    }
    if (!make_one(prefix)) return false;
  }
  return make_one(path);
}

DirectoryState directory_state(const std::string& path) {
  std::wstring name;
  if (!system_name((path + "\\*").c_str(), &name)) {
    return DirectoryState::CannotRead;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return DirectoryState::Empty;
    set_errno_from_system();
    return DirectoryState::CannotRead;
  }
  DirectoryState state = DirectoryState::Empty;
  do {
    const std::wstring entry = found.cFileName;
    if (entry != L"." && entry != L"..") {
      state = DirectoryState::HoldsEntries;
      break;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return state;
}

bool directory_enter(const std::string& path) {
  std::wstring name;
  if (!system_name(path.c_str(), &name)) return false;
  if (SetCurrentDirectoryW(name.c_str())) return true;
  set_errno_from_system();
  return false;
}

bool directory_current(std::string* path) {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) {
    set_errno_from_system();
    return false;
  }
  std::vector<wchar_t> name(length + 1);
  const DWORD got = GetCurrentDirectoryW(length + 1, name.data());
  if (got == 0 || got > length) {
    set_errno_from_system();
    return false;
  }
  *path = wtf8_from_utf16(reinterpret_cast<const char16_t*>(name.data()), got);
  return true;
}
