// The process of a run.
#include "app/process.h"

#include "console/console.h"
#include "output/publish.h"
#include "platform/memory_reserve.h"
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

// The end of a run that lacks memory, once the reserve is spent: as a
// stop ends it, its temporary files removed and the output being written
// left unnamed, with the message of a run that lacks memory. The clean-up
// and the message may allocate too (names and text turned into UTF-16 on
// Windows).
void out_of_memory_last_words() {
  clean_up_on_stop();
  static const char kMessage[] = "cannot allocate memory.\n";
  write_standard_error(kMessage, sizeof kMessage - 1);
}

}  // namespace

bool process_prepare() {
  if (!open_standard_descriptors()) return false;
  output_prepare_temporary_names();
  ignore_write_signals();
  on_stop_request(clean_up_on_stop);
  hold_memory_reserve(out_of_memory_last_words);
  return true;
}
