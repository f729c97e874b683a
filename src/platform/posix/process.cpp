// The process on POSIX systems.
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

#include "platform/process.h"

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

bool open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lower ones are open, so the lowest free number is this one.
    int opened;
    do {
      opened = open("/dev/null", O_RDWR);
    } while (opened < 0 && errno == EINTR);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

bool descriptor_is_open(int fd) {
  return fcntl(fd, F_GETFD) >= 0 || errno != EBADF;
}

static void (*stop_cleanup)() = nullptr;

[[noreturn]] static void on_stop_signal(int signal_number) {
  stop_cleanup();
  // End as the signal would have: with the default action, delivered as
  // soon as the signal is no longer blocked here.
  struct sigaction default_action;
  memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
  sigset_t this_signal;
  sigemptyset(&this_signal);
  sigaddset(&this_signal, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &this_signal, nullptr);
  // Still here: the kernel drops the default action of a process that is
  // the first of its namespace (PID 1 in a container). It ends with the
  // status a shell gives a run ended by that signal.
  _exit(128 + signal_number);
}

static const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The first stop signal, for a run that ends itself; 0 before it.
static std::atomic<int> first_stop_signal(0);

static_assert(std::atomic<int>::is_always_lock_free,
              "the stop handler sets the first signal without locks");

static void on_deferred_stop_signal(int signal_number) {
  int none = 0;
  if (first_stop_signal.compare_exchange_strong(none, signal_number)) return;
  on_stop_signal(signal_number);
}

// Makes `handler` take each stop signal not ignored from the start.
static void install_stop_handler(void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  // One stop at a time: a second signal waits for the first cleanup.
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) {
    sigaddset(&action.sa_mask, signal_number);
  }
  for (int signal_number : kStopSignals) {
    // A signal ignored when the run began (nohup, a background job of a
    // shell without job control) stays ignored.
    struct sigaction old;
    if (sigaction(signal_number, nullptr, &old) == 0 &&
        old.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal_number, &action, nullptr);
  }
}

void on_stop_request(void (*cleanup)()) {
  stop_cleanup = cleanup;
  install_stop_handler(on_stop_signal);
}

void on_stop_request_deferred(void (*cleanup)()) {
  stop_cleanup = cleanup;
  install_stop_handler(on_deferred_stop_signal);
}

int stop_requested() { return first_stop_signal.load(); }

void end_as_stop_requested(int stop) { on_stop_signal(stop); }

void wait_for_the_end() {
  for (;;) pause();
}

void pause_briefly() {
  struct timespec interval;
  interval.tv_sec = 0;
  interval.tv_nsec = 100 * 1000;
  nanosleep(&interval, nullptr);
}

void ignore_write_signals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

unsigned processors_allowed() {
#if defined(__linux__)
  // The kernel refuses a set smaller than its own (EINVAL): on a host of
  // more processors than a cpu_set_t holds, ask again with larger ones.
  for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
    cpu_set_t* allowed = CPU_ALLOC(processors);
    if (!allowed) break;
    const size_t size = CPU_ALLOC_SIZE(processors);
    CPU_ZERO_S(size, allowed);
    const bool known = sched_getaffinity(0, size, allowed) == 0;
    const int error = errno;
    const int count = known ? CPU_COUNT_S(size, allowed) : 0;
    CPU_FREE(allowed);
    if (known) return count > 0 ? static_cast<unsigned>(count) : 1;
    if (error != EINVAL) break;
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}
