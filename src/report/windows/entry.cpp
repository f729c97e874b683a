// smfcarve-report's entry point on Windows: the command line in UTF-16,
// each word passed on as WTF-8, and standard output in binary, so that
// records end in LF as everywhere.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "report/report.h"
#include "text/wtf8.h"

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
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
  return report_command_line(argc, pointers.data());
}
