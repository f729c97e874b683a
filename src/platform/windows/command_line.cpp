#include "platform/windows/command_line.h"

#include <string>
#include <vector>

#include "text/wtf8.h"

int run_with_wtf8_words(int argc, wchar_t** argv, int (*run)(int, char**)) {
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
  return run(argc, pointers.data());
}
