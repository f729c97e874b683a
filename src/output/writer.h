// The writer of the outputs: creates, announces, copies and closes each
// accepted extent in input order, on a thread of its own when there is a
// processor for it, and stops at the first output that fails. With more
// processors, copying threads fill the next outputs ahead, unseen; each
// is announced and published only in its turn, and ends as it would have
// written alone.
#ifndef SMFCARVE_OUTPUT_WRITER_H_
#define SMFCARVE_OUTPUT_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/offsets.h"
#include "input/input_file.h"
#include "output/output_job.h"
#include "output/run_end.h"
#include "output/writer_events.h"
#include "platform/memory.h"

struct WriterThreads;

struct OutputWriter {
  OutputSequence outputs;  // what each output is written with
  RunEnd failure;          // Complete while every output went well
  WriterThreads* threads;  // null when the outputs are written at once
};

/// Prepares `writer` for the outputs of `input`, with a thread of its own
/// when `threaded`, and with
/// `copy_threads` more that fill the next outputs ahead of their turn.
/// The writer tells `events` how the outputs go. Returns false when the
/// memory cannot be had.
bool output_writer_start(OutputWriter* writer, const InputFile* input,
                         const std::string& input_path, bool threaded,
                         unsigned copy_threads, const WriterEvents& events);

/// Hands over the next output, the input bytes [start, end). Waits while
/// many are waiting already. Ignored after a failure. A writer on its own
/// thread that had none left may wait for a few more before it writes
/// them, or for output_writer_note_scan to tell it the scan is far past.
void output_writer_put(OutputWriter* writer, StreamOffset start,
                       StreamOffset end);

/// Returns whether an output has failed, after which nothing more is
/// written: the scan may stop.
bool output_writer_failed(OutputWriter* writer);

/// Tells the writer that the scan has got to `scanned`, which wakes a
/// writer whose outputs wait far behind. Returns true when outputs are
/// waiting or being written: the writer then tells the progress itself,
/// from where it is, as each is done; false when the caller should.
bool output_writer_note_scan(OutputWriter* writer, StreamOffset scanned);

/// Writes what is still waiting, stops the thread and releases the
/// writer. Returns the first failure (the outputs before it complete, it
/// and everything after it absent), or Complete.
RunEnd output_writer_finish(OutputWriter* writer,
                            BlocksAtClose at_close = BlocksAtClose::GiveBack);

#endif  // SMFCARVE_OUTPUT_WRITER_H_
