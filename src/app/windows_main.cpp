// The entry point of smfcarve.exe, in place of src/main.cpp: the command
// line as Windows gives it, in UTF-16.
#include "app/driver.h"
#include "platform/windows/command_line.h"

int wmain(int argc, wchar_t** argv) {
  return run_with_wtf8_words(argc, argv, run_command_line);
}
