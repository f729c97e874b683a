// Slices indexed ahead of the evaluation by worker threads, into a ring of
// slots: the only threaded code of the scan.
#ifndef SMFCARVE_SCAN_SLICE_WORKERS_H_
#define SMFCARVE_SCAN_SLICE_WORKERS_H_

#include <cstddef>

#include "input/input_file.h"
#include "platform/memory.h"
#include "scan/slice.h"

/// Called by the indexing threads on each slice that was read whole,
/// right after indexing it.
typedef void (*SliceIndexed)(SliceIndex* slice);

struct SliceWorkers;

enum class WorkersStart { Started, NoMemory, NoThread };

/// Starts up to `threads` >= 1 workers indexing the slices of `input`
/// (`slice_size` bytes each, from offset `origin`) ahead, none that starts
/// at or past `index_to` (-1: to the input's end), each slot with room for
/// `slot_hits` hits at most, calling `work_out` (when not null) on each
/// slice a worker indexed; the evaluation waits for none of them if
/// `impatient`. Sets `*workers` in every case: slice_workers_stop undoes
/// what was done whatever the result.
WorkersStart slice_workers_start(const InputFile* input, size_t slice_size,
                                 StreamOffset origin, StreamOffset index_to,
                                 unsigned threads, size_t slot_hits,
                                 bool impatient, SliceIndexed work_out,
                                 SliceWorkers** workers);

/// Stops and joins the workers (null: nothing) and lets their memory go.
void slice_workers_stop(SliceWorkers* workers,
                        BlocksAtClose at_close = BlocksAtClose::GiveBack);

/// For the evaluation, which takes the slices in order, from the first:
/// gives up the slice it took last, if any, and returns the next one
/// indexed, or null where the evaluation is to index it itself (no thread
/// may take it yet, or the one that claimed it is late). Either way the
/// evaluation is then in that slice.
SliceIndex* slice_workers_take(SliceWorkers* workers);

/// For the evaluation, before it lets go of the mapped pages before `to`:
/// a worker that indexes a slice from there back after the evaluation
/// went past it lets go of that slice's pages itself, which the
/// evaluation's release may have come too early for.
void slice_workers_releasing(SliceWorkers* workers, StreamOffset to);

#endif  // SMFCARVE_SCAN_SLICE_WORKERS_H_
