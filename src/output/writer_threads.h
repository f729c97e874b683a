// The writer on threads of its own: a queue of the outputs in input order,
// one thread that writes each in its turn, and copying threads that fill
// the next ones ahead of their turn, unseen, where the file system has
// room for them. writer.cpp drives it; the steps of one output are
// output_job's.
#ifndef SMFCARVE_OUTPUT_WRITER_THREADS_H_
#define SMFCARVE_OUTPUT_WRITER_THREADS_H_

#include <cstdint>

#include "base/offsets.h"
#include "output/run_end.h"
#include "output/writer.h"

/// Starts the thread that writes the outputs of `writer` in turn, and up
/// to `copy_threads` copying threads (fewer where the system refuses
/// them or their buffers). Returns null when not even the writing thread
/// could be started: the outputs are then written at once.
WriterThreads* writer_threads_start(OutputWriter* writer,
                                    unsigned copy_threads);

/// Queues the output of input bytes [start, end). Waits while many wait
/// already. Ignored after a failure.
void writer_threads_put(WriterThreads* threads, StreamOffset start,
                        StreamOffset end);

/// Returns whether an output has failed.
bool writer_threads_failed(WriterThreads* threads);

/// See output_writer_note_scan.
bool writer_threads_note_scan(WriterThreads* threads, StreamOffset scanned);

/// Writes what is still queued, joins the threads and releases them. The
/// first failure is left in the writer.
void writer_threads_finish(WriterThreads* threads, BlocksAtClose at_close);

#endif  // SMFCARVE_OUTPUT_WRITER_THREADS_H_
