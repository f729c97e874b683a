// The run's threads on Windows: threads of the C runtime, each on a stack
// the system reserves and commits as it grows, below its guard page.
#include "platform/threads.h"

#include <process.h>
#include <windows.h>

#include <new>

// The address space reserved for each thread's stack; only the pages a
// thread touches are committed.
static const unsigned kThreadStackSize = 4 * 1024 * 1024;

struct ThreadStart {
  ThreadBody body;
  void* context;
  unsigned index;
};

struct ThreadSet {
  unsigned started;
  HANDLE* threads;
  ThreadStart* starts;
};

static unsigned __stdcall thread_entry(void* argument) {
  const ThreadStart* start = static_cast<const ThreadStart*>(argument);
  start->body(start->context, start->index);
  return 0;
}

ThreadSet* thread_set_start(unsigned count, ThreadBody body, void* context,
                            unsigned* started) {
  *started = 0;
  ThreadSet* set = new (std::nothrow) ThreadSet();
  if (!set) return nullptr;
  set->threads = new (std::nothrow) HANDLE[count];
  set->starts = new (std::nothrow) ThreadStart[count];
  if (!set->threads || !set->starts) {
    thread_set_join(set);
    return nullptr;
  }
  for (unsigned i = 0; i < count; ++i) {
    set->starts[i] = ThreadStart{body, context, i};
    // Through the C runtime, which then sets up its per-thread state.
    uintptr_t thread =
        _beginthreadex(nullptr, kThreadStackSize, thread_entry, &set->starts[i],
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) break;
    set->threads[i] = reinterpret_cast<HANDLE>(thread);
    set->started = i + 1;
  }
  *started = set->started;
  return set;
}

void thread_set_join(ThreadSet* set, BlocksAtClose) {
  if (!set) return;
  for (unsigned i = 0; i < set->started; ++i) {
    WaitForSingleObject(set->threads[i], INFINITE);
    CloseHandle(set->threads[i]);
  }
  delete[] set->starts;
  delete[] set->threads;
  delete set;
}
