// The process of a run.
#include "app/process.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "console/console.h"
#include "output/publish.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

// What a stop does before the process ends: the temporary files are
// removed first, then the status line is blanked out, so that the screen
// is left as the messages alone. Async-signal-safe; returns on the one
// thread that handles the stop (see output_clean_up_on_stop).
void clean_up_on_stop() {
  output_clean_up_on_stop();
  console_blank_on_stop();
}

// Address space held from the start for the run's own small allocations
// (names, messages, the writer's queue) and given back the first time one
// fails: a run whose buffers just fit under a limit on the address space
// (ulimit -v) then still has room for them. Taken by whichever thread's
// allocation fails first, hence atomic.
const size_t kMemoryReserve = 1 << 20;
std::atomic<void*> memory_reserve(nullptr);

// Called when an allocation fails. The first time, gives back the reserve
// and lets the allocation try again. After that, ends the run as a stop
// does, its temporary files removed and the output being written left
// unnamed, with the message of a run that lacks memory: never by an
// exception, which no part of the run catches.
void out_of_memory() {
  if (void* reserve = memory_reserve.exchange(nullptr)) {
    free(reserve);
    return;
  }
  // The clean-up and the message may allocate too (names and text turned
  // into UTF-16 on Windows): an allocation failing in them ends the
  // process at once.
  static std::atomic<bool> ending(false);
  if (ending.exchange(true)) _Exit(1);
  clean_up_on_stop();
  static const char kMessage[] = "cannot allocate memory.\n";
  write_standard_error(kMessage, sizeof kMessage - 1);
  _Exit(1);
}

}  // namespace

bool process_prepare() {
  if (!open_standard_descriptors()) return false;
  output_prepare_temporary_names();
  ignore_write_signals();
  on_stop_request(clean_up_on_stop);
  memory_reserve.store(malloc(kMemoryReserve));
  std::set_new_handler(out_of_memory);
  return true;
}
