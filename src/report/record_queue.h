// The records on their way out: the accepted files worked on by threads
// of their own while the scan goes on, every record written in input
// order all the same.
#ifndef SMFCARVE_REPORT_RECORD_QUEUE_H_
#define SMFCARVE_REPORT_RECORD_QUEUE_H_

#include <vector>

#include "input/input_file.h"
#include "report/digest.h"
#include "report/file_work.h"
#include "report/records.h"

struct QueuedRecord {
  bool accepted;
  StreamOffset start;  // accepted: the file [start, end)
  StreamOffset end;
  FileResult result;         // accepted, once worked out
  RejectedRecord rejection;  // rejected
};

/// Told of each record in input order, on the scan's thread.
typedef void (*RecordEmitter)(void* context, QueuedRecord* record);

struct RecordQueue;

/// Starts a queue whose accepted files `workers` threads work on (fewer
/// where the system refuses them; 0: each as it comes), reading `input`,
/// taking the digests `*kinds` and, with `extract`, writing each file into
/// the current directory before its record is emitted. Null when its
/// memory cannot be had.
RecordQueue* record_queue_start(unsigned workers, const InputFile* input,
                                const std::vector<DigestKind>* kinds,
                                bool extract, RecordEmitter emit,
                                void* context);

/// Whether no record waits: a rejection may then be emitted at once, as
/// the floods' millions of them are.
bool record_queue_empty(const RecordQueue* queue);

/// Queues the accepted file [start, end), emitting what is ready; waits
/// for the oldest record when the queue is full.
void record_queue_accepted(RecordQueue* queue, StreamOffset start,
                           StreamOffset end);

/// Queues a rejection behind the records that wait, emitting what is
/// ready.
void record_queue_rejected(RecordQueue* queue, const RejectedRecord& record);

/// Emits the records at the head that are done, without waiting: for the
/// scan as it moves on, so that a file's record leaves soon after it is
/// worked on even where no later record comes to push it out.
void record_queue_emit_done(RecordQueue* queue);

/// Waits for every queued record and emits it, stops the threads and
/// releases the queue.
void record_queue_finish(RecordQueue* queue);

#endif  // SMFCARVE_REPORT_RECORD_QUEUE_H_
