// smfcarve-report's entry point where the command line comes in bytes.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "report/report.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // One heap for every thread: each thread digesting files would take an
  // arena of its own, which adds more to the peak memory than the files
  // it holds.
  mallopt(M_ARENA_MAX, 1);
#endif
  return report_command_line(argc, argv);
}
