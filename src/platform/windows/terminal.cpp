// The console on Windows: characters written as UTF-16, its width.
#include "platform/terminal.h"

#include <windows.h>

#include <string>

#include "platform/file.h"
#include "text/wtf8.h"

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
