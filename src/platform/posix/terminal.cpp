// The terminal on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <linux/fs.h>
#endif
#include <atomic>

#include "platform/file.h"
#include "platform/terminal.h"

bool write_standard_error(const char* utf8, size_t length) {
  return file_write_fully(STDERR_FILENO, utf8, length);
}

int standard_error_terminal_columns() {
  if (!isatty(STDERR_FILENO)) return 0;
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return 80;
  }
  return size.ws_col;
}

