// What the writer tells as it writes the outputs: the program turns it
// into its messages and its status line, the writer itself shows nothing.
#ifndef SMFCARVE_OUTPUT_WRITER_EVENTS_H_
#define SMFCARVE_OUTPUT_WRITER_EVENTS_H_

#include <cstdint>

#include "base/offsets.h"

/// Told on the thread that writes the outputs in their turn: the caller of
/// output_writer_put, or the writer's own thread. Neither may be null.
struct WriterEvents {
  void* context;
  /// Output `number` has been created and is now being written: once per
  /// output, in output order, before its bytes are copied in its turn.
  void (*announce)(void* context, uint64_t number);
  /// The writer on its own thread is done with the input up to `done_to`
  /// (where the next output waiting starts, else as far as the scan last
  /// told), with `outputs` outputs written: after each output it wrote.
  void (*advanced)(void* context, StreamOffset done_to, uint64_t outputs);
};

#endif  // SMFCARVE_OUTPUT_WRITER_EVENTS_H_
