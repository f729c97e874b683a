// The entry point of smfcarve.exe, in place of src/main.cpp: Windows
// passes the command line as UTF-16, and the 8-bit one would carry only
// what the ANSI code page can spell. Each word goes on as WTF-8, which the
// file calls turn back into the very same units.
#include <string>
#include <vector>

#include "app/driver.h"
#include "text/wtf8.h"

int wmain(int argc, wchar_t** argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t),
                "Windows words are 16-bit units");
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    std::u16string units;
    for (const wchar_t* unit = argv[i]; *unit; ++unit) {
      units.push_back(static_cast<char16_t>(*unit));
    }
    words.push_back(wtf8_from_utf16(units.data(), units.size()));
  }
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(&word[0]);
  pointers.push_back(nullptr);
  return run_command_line(argc, pointers.data());
}
