#include "report/record_queue.h"

#include <deque>
#include <memory>

#include "platform/mutex.h"
#include "platform/threads.h"

// Records in flight at most: enough to keep every worker busy behind a
// large file at the head, few enough to keep the memory small.
static const size_t kQueueRoom = 256;

struct RecordQueue {
  const InputFile* input;
  const std::vector<DigestKind>* kinds;
  bool extract;
  RecordEmitter emit;
  void* context;
  // The scan's thread alone: the records from `head` to `tail` (sequence
  // numbers) are queued, each in slot number % kQueueRoom.
  uint64_t head;
  uint64_t tail;
  FileWork own_work;  // without threads

  Mutex mutex;
  CondVar job_waiting;  // for the workers
  CondVar job_done;     // for the scan's thread
  std::vector<QueuedRecord> slots GUARDED_BY(mutex);
  std::vector<char> done GUARDED_BY(mutex);     // per slot
  std::deque<uint64_t> jobs GUARDED_BY(mutex);  // accepted, not yet taken
  bool closing GUARDED_BY(mutex);
  ThreadSet* threads;
  unsigned workers;
};

static void work_on_files(void* context, unsigned) {
  RecordQueue* queue = static_cast<RecordQueue*>(context);
  FileWork work;
  const bool ready = file_work_open(&work, queue->input, queue->extract);
  for (;;) {
    uint64_t job;
    StreamOffset start, end;
    {
      MutexLock lock(&queue->mutex);
      while (queue->jobs.empty() && !queue->closing) {
        queue->job_waiting.wait(&queue->mutex);
      }
      if (queue->jobs.empty()) return;
      job = queue->jobs.front();
      queue->jobs.pop_front();
      start = queue->slots[job % kQueueRoom].start;
      end = queue->slots[job % kQueueRoom].end;
    }
    FileResult result;
    if (ready) {
      work_on_file(&work, *queue->kinds, start, end, &result);
    } else {
      result.read_failed = true;  // no memory to read with
      result.digest_failed = false;
      result.extract_failed = false;
    }
    MutexLock lock(&queue->mutex);
    queue->slots[job % kQueueRoom].result = std::move(result);
    queue->done[job % kQueueRoom] = 1;
    queue->job_done.notify_one();
  }
}

RecordQueue* record_queue_start(unsigned workers, const InputFile* input,
                                const std::vector<DigestKind>* kinds,
                                bool extract, RecordEmitter emit,
                                void* context) {
  std::unique_ptr<RecordQueue> queue(new RecordQueue);
  queue->input = input;
  queue->kinds = kinds;
  queue->extract = extract;
  queue->emit = emit;
  queue->context = context;
  queue->head = queue->tail = 0;
  if (!file_work_open(&queue->own_work, input, extract)) return nullptr;
  {
    MutexLock lock(&queue->mutex);
    queue->slots.resize(kQueueRoom);
    queue->done.assign(kQueueRoom, 0);
    queue->closing = false;
  }
  queue->threads = nullptr;
  queue->workers = 0;
  if (workers > 0) {
    queue->threads =
        thread_set_start(workers, work_on_files, queue.get(), &queue->workers);
  }
  return queue.release();
}

bool record_queue_empty(const RecordQueue* queue) {
  return queue->head == queue->tail;
}

// Emits the records at the head that are done; with `wait`, waits for
// the head first.
static void emit_ready(RecordQueue* queue, bool wait) {
  while (queue->head != queue->tail) {
    QueuedRecord record;
    {
      MutexLock lock(&queue->mutex);
      const size_t slot = queue->head % kQueueRoom;
      while (wait && !queue->done[slot]) queue->job_done.wait(&queue->mutex);
      if (!queue->done[slot]) return;
      record = std::move(queue->slots[slot]);
      queue->done[slot] = 0;
    }
    ++queue->head;
    queue->emit(queue->context, &record);
    wait = false;
  }
}

void record_queue_accepted(RecordQueue* queue, StreamOffset start,
                           StreamOffset end) {
  if (queue->workers == 0) {
    // In turn, behind nothing: what waits is done already.
    QueuedRecord record;
    record.accepted = true;
    record.start = start;
    record.end = end;
    work_on_file(&queue->own_work, *queue->kinds, start, end, &record.result);
    queue->emit(queue->context, &record);
    return;
  }
  if (queue->tail - queue->head == kQueueRoom) emit_ready(queue, true);
  {
    MutexLock lock(&queue->mutex);
    QueuedRecord& record = queue->slots[queue->tail % kQueueRoom];
    record.accepted = true;
    record.start = start;
    record.end = end;
    queue->jobs.push_back(queue->tail);
    queue->job_waiting.notify_one();
  }
  ++queue->tail;
  emit_ready(queue, false);
}

void record_queue_rejected(RecordQueue* queue, const RejectedRecord& record) {
  if (queue->tail - queue->head == kQueueRoom) emit_ready(queue, true);
  {
    MutexLock lock(&queue->mutex);
    const size_t slot = queue->tail % kQueueRoom;
    queue->slots[slot].accepted = false;
    queue->slots[slot].rejection = record;
    queue->done[slot] = 1;
  }
  ++queue->tail;
  emit_ready(queue, false);
}

void record_queue_emit_done(RecordQueue* queue) { emit_ready(queue, false); }

void record_queue_finish(RecordQueue* queue) {
  emit_ready(queue, true);
  while (queue->head != queue->tail) emit_ready(queue, true);
  {
    MutexLock lock(&queue->mutex);
    queue->closing = true;
    queue->job_waiting.notify_all();
  }
  thread_set_join(queue->threads);
  delete queue;
}
