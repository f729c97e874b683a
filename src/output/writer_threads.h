// The writer on threads of its own: a queue of the outputs in input order,
// one thread that writes each in its turn, and copying threads that fill
// the next ones ahead of their turn, unseen, where the file system has
// room for them. writer.cpp drives it; the steps of one output are
// writer.cpp's, declared at the end.
#ifndef SMFCARVE_OUTPUT_WRITER_THREADS_H_
#define SMFCARVE_OUTPUT_WRITER_THREADS_H_

#include <cstdint>

#include "base/offsets.h"
#include "output/publish.h"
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

/// For the writer that is to let go of the mapped input [*from, to): sets
/// *from to where the pages not let go of yet begin and returns true when
/// the caller is to let go of them now; returns false when a copying
/// thread will, as it takes its next output, off the writer's turns.
bool writer_threads_release_now(WriterThreads* threads, StreamOffset* from,
                                StreamOffset to);

// One output: its place in the input and its number, and, once a copying
// thread has begun and filled it ahead of its turn, how that went.
struct WriterJob {
  StreamOffset start;
  StreamOffset end;
  uint64_t number;
  bool began;  // `output` is open
  OutputFile output;
  RunEnd copied;  // Complete: `output` holds the whole extent
  int copy_error;
  StreamOffset copied_to;  // `output` holds the bytes up to here
  bool in_turn_only;  // the room to fill it ahead was not known to be there
};

// Defined in writer.cpp.

/// Begins the output of `job` under its name (see output_begin), refused
/// too where that name reaches the input only by its case.
bool writer_begin_output(const OutputWriter* writer, WriterJob* job);

/// Writes `job` in its turn, taking over what was done ahead, trying a
/// step that failed for want of room again once `room` (which may be
/// null) gave some back. Returns its end.
RunEnd writer_write_in_turn(OutputWriter* writer, WriterJob* job,
                            const RoomMaker* room);

#endif  // SMFCARVE_OUTPUT_WRITER_THREADS_H_
