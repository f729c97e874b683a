// smfcarve-report's entry point on Windows: the command line in UTF-16,
// and standard output in binary, so that records end in LF as everywhere.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/windows/command_line.h"
#include "report/report.h"

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  return run_with_wtf8_words(argc, argv, report_command_line);
}
