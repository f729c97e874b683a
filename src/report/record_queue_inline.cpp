// The record queue where the platform runs no threads of the report's:
// each accepted file is worked on as it comes, so nothing ever waits.
#include <memory>

#include "report/record_queue.h"

struct RecordQueue {
  const std::vector<DigestKind>* kinds;
  RecordEmitter emit;
  void* context;
  FileWork work;
};

RecordQueue* record_queue_start(unsigned, const InputFile* input,
                                const std::vector<DigestKind>* kinds,
                                RecordEmitter emit, void* context) {
  std::unique_ptr<RecordQueue> queue(new RecordQueue);
  queue->kinds = kinds;
  queue->emit = emit;
  queue->context = context;
  if (!byte_window_open(&queue->work.window, input, kFileWindowSize))
    return nullptr;
  return queue.release();
}

bool record_queue_empty(const RecordQueue*) { return true; }

void record_queue_accepted(RecordQueue* queue, StreamOffset start,
                           StreamOffset end) {
  QueuedRecord record;
  record.accepted = true;
  record.start = start;
  record.end = end;
  work_on_file(&queue->work, *queue->kinds, start, end, &record.result);
  queue->emit(queue->context, &record);
}

void record_queue_rejected(RecordQueue* queue, const RejectedRecord& record) {
  QueuedRecord queued;
  queued.accepted = false;
  queued.rejection = record;
  queue->emit(queue->context, &queued);
}

void record_queue_finish(RecordQueue* queue) { delete queue; }
