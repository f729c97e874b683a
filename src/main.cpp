// smfcarve: finds every complete Standard MIDI File inside any file and
// copies each one, byte for byte, into a numbered file of its own.
#include "app/driver.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "text/utf8.h"

// Windows passes the command line as UTF-16; the 8-bit one would carry
// only what the ANSI code page can spell. Each word goes on as WTF-8,
// which the file calls turn back into the very same units.
int wmain(int argc, wchar_t** argv) {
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
#else
int main(int argc, char** argv) { return run_command_line(argc, argv); }
#endif
