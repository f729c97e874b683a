// The run's threads on POSIX systems: pthreads on stacks of our own.
#include "platform/threads.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

// Each thread's stack. The threads call no deep recursion, but the C
// library takes the thread's static TLS from the top of a stack it is
// given, and a sanitizer's runtime keeps much there (ThreadSanitizer's,
// about 0.75 MiB); its frames are larger too. Pages never touched cost
// nothing.
static const size_t kThreadStackSize = 4 * 1024 * 1024;

struct ThreadStart {
  ThreadBody body;
  void* context;
  unsigned index;
};

struct ThreadSet {
  unsigned started;
  pthread_t* threads;
  ThreadStart* starts;
  unsigned char* stacks;  // per thread: a guard page, then its stack
  size_t stacks_size;
};

static void* thread_entry(void* argument) {
  const ThreadStart* start = static_cast<const ThreadStart*>(argument);
  start->body(start->context, start->index);
  return nullptr;
}

static void unmap_stacks(unsigned char* stacks, size_t size) {
  munmap(stacks, size);
}

// Maps `count` stacks of kThreadStackSize bytes, each above a page no
// access may touch; *stride
// is the distance between their starts.
static unsigned char* map_stacks(unsigned count, size_t* size, size_t* stride) {
  long page_size = sysconf(_SC_PAGESIZE);
  const size_t page = page_size > 0 ? static_cast<size_t>(page_size) : 4096;
  *stride = page + (kThreadStackSize + page - 1) / page * page;
  *size = *stride * count;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_NORESERVE
  flags |= MAP_NORESERVE;
#endif
#if defined(__linux__) && defined(MAP_STACK)
  flags |= MAP_STACK;  // a hint there, and no huge pages for stacks
#endif
  void* mapped = mmap(nullptr, *size, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  unsigned char* stacks = static_cast<unsigned char*>(mapped);
  for (unsigned i = 0; i < count; ++i) {
    if (mprotect(stacks + i * *stride, page, PROT_NONE) != 0) {
      munmap(mapped, *size);
      return nullptr;
    }
  }
  return stacks;
}

ThreadSet* thread_set_start(unsigned count, ThreadBody body, void* context,
                            unsigned* started) {
  *started = 0;
  ThreadSet* set = new (std::nothrow) ThreadSet();
  if (!set) return nullptr;
  set->threads = new (std::nothrow) pthread_t[count];
  set->starts = new (std::nothrow) ThreadStart[count];
  size_t stride = 0;
  set->stacks = map_stacks(count, &set->stacks_size, &stride);
  pthread_attr_t attributes;
  if (!set->threads || !set->starts || !set->stacks ||
      pthread_attr_init(&attributes) != 0) {
    thread_set_join(set);
    return nullptr;
  }
  const size_t guard = stride - kThreadStackSize;
  for (unsigned i = 0; i < count; ++i) {
    set->starts[i] = ThreadStart{body, context, i};
    if (pthread_attr_setstack(&attributes, set->stacks + i * stride + guard,
                              kThreadStackSize) != 0 ||
        pthread_create(&set->threads[i], &attributes, thread_entry,
                       &set->starts[i]) != 0) {
      break;
    }
    set->started = i + 1;
  }
  pthread_attr_destroy(&attributes);
  *started = set->started;
  return set;
}

void thread_set_join(ThreadSet* set, BlocksAtClose stacks) {
  if (!set) return;
  for (unsigned i = 0; i < set->started; ++i) {
    pthread_join(set->threads[i], nullptr);
  }
  if (set->stacks && stacks == BlocksAtClose::GiveBack) {
    unmap_stacks(set->stacks, set->stacks_size);
  }
  delete[] set->starts;
  delete[] set->threads;
  delete set;
}
