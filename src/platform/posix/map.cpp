// Mapped inputs on POSIX systems: a read-only shared mapping of the whole
// file, and the guard that turns SIGBUS on a page that cannot be had into
// a failed read.
#include "platform/map.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

const unsigned char* file_map(int fd, StreamOffset size) {
  if (size <= 0 ||
      static_cast<uint64_t>(size) > static_cast<uint64_t>(SIZE_MAX / 2)) {
    return nullptr;
  }
  void* map =
      mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return nullptr;
  madvise(map, static_cast<size_t>(size), MADV_SEQUENTIAL);
#ifdef MADV_HUGEPAGE
  // Pages read from the disk through the mapping then come in 2 MiB
  // folios, each mapped by one entry: faulting a large input in and letting
  // it go touch an entry per folio rather than one per page.
  madvise(map, static_cast<size_t>(size), MADV_HUGEPAGE);
#endif
  return static_cast<const unsigned char*>(map);
}

void file_unmap(const unsigned char* map, StreamOffset size) {
  munmap(const_cast<unsigned char*>(map), static_cast<size_t>(size));
}

// The whole pages inside [offset, offset + length) of a mapping, if any.
static bool whole_pages(const unsigned char* map, StreamOffset offset,
                        size_t length, unsigned char** first, size_t* count) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(map + offset);
  uintptr_t to = from + length;
  from = (from + page - 1) & ~(page - 1);
  to &= ~(page - 1);
  if (to <= from) return false;
  *first = reinterpret_cast<unsigned char*>(from);
  *count = to - from;
  return true;
}

void file_map_release(const unsigned char* map, StreamOffset offset,
                      size_t length) {
  unsigned char* first;
  size_t count;
  if (whole_pages(map, offset, length, &first, &count)) {
    madvise(first, count, MADV_DONTNEED);
  }
}

// Where a thread reading mapped memory goes back to when a page fails, and
// the signal mask it had at the fault, to be put back by hand: saving the
// mask in the jump buffer would cost a system call on every guarded read.
static thread_local sigjmp_buf* mapped_read_exit = nullptr;
static thread_local sigset_t mapped_read_mask;

static void on_bus_error(int signal_number, siginfo_t*, void* context) {
  if (sigjmp_buf* exit_to = mapped_read_exit) {
    mapped_read_exit = nullptr;
    mapped_read_mask = static_cast<ucontext_t*>(context)->uc_sigmask;
    siglongjmp(*exit_to, 1);
  }
  // Not a mapped read of the input: the usual end of the process.
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

bool file_map_guarded(void (*read_mapped)(void*), void* context) {
  static pthread_once_t installed = PTHREAD_ONCE_INIT;
  pthread_once(&installed, [] {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_bus_error;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGBUS, &action, nullptr);
  });
  sigjmp_buf exit_to;
  if (sigsetjmp(exit_to, 0) != 0) {
    pthread_sigmask(SIG_SETMASK, &mapped_read_mask, nullptr);
    return false;
  }
  mapped_read_exit = &exit_to;
  read_mapped(context);
  mapped_read_exit = nullptr;
  return true;
}
