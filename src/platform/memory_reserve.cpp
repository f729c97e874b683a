// The memory reserve and the new-handler that spends it.
#include "platform/memory_reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

const size_t kMemoryReserve = 1 << 20;

// Taken by whichever thread's allocation fails first, hence atomic.
std::atomic<void*> memory_reserve(nullptr);

// What ends the process once the reserve is spent; set before the
// new-handler is.
void (*memory_last_words)() = nullptr;

// Called when an allocation fails: the first time, gives back the reserve
// and lets the allocation try again; after that, ends the process.
void out_of_memory() {
  if (void* reserve = memory_reserve.exchange(nullptr)) {
    free(reserve);
    return;
  }
  static std::atomic<bool> ending(false);
  if (ending.exchange(true)) _Exit(1);
  memory_last_words();
  _Exit(1);
}

}  // namespace

void hold_memory_reserve(void (*last_words)()) {
  memory_last_words = last_words;
  memory_reserve.store(malloc(kMemoryReserve));
  std::set_new_handler(out_of_memory);
}
