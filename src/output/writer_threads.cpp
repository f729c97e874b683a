// The writer's threads: thread 0 writes the outputs in turn, the others
// fill the next ones ahead. The queue's fields are shared under `lock`;
// the OutputJob of a queued job belongs, outside the lock, to the one
// thread its state gives it to: a copying thread while Copying, the
// writer while InTurn.
#include "output/writer_threads.h"

#include <cstdlib>
#include <deque>
#include <new>

#include "output/extent_copy.h"
#include "output/output_job.h"
#include "platform/output_files.h"
#include "platform/mutex.h"
#include "platform/threads.h"

namespace {

// Outputs waiting at most: enough to keep the writer busy while the scan
// runs ahead, few enough that memory stays small.
const size_t kMostWaiting = 256;

// A writer that ran out of outputs is woken once this many wait
// (writer_threads_put), or once the scan has got this far past the first
// (writer_threads_note_scan); a scan that filled the queue, once this many
// are done: otherwise whichever of the two is the faster wakes the other
// for every output.
const size_t kWakeBatch = 8;
const StreamOffset kWakeReach = 16 * 1024 * 1024;

// Outputs the copying threads fill ahead of the one in its turn at most:
// enough to keep them busy, few enough that the descriptors, the room and
// the stop handler's slots they hold stay small.
const size_t kMostAhead = 8;

// Room left free beside the outputs filled ahead: what a file system
// takes for its own records as files grow, with plenty to spare.
const int64_t kRoomToSpare = 64 * 1024 * 1024;

enum class JobState { Waiting, Copying, Copied, InTurn };

struct QueuedJob {
  JobState state;
  OutputJob job;
};

}  // namespace

struct WriterThreads {
  OutputWriter* writer = nullptr;
  Mutex lock;
  // Each kind of thread waits on its own, and is woken only for what it
  // waits for: a wake-up costs the waker more than the scan spends on most
  // outputs.
  CondVar writer_wake;  // a job, its job's copy, or the last copy when
                        // room is being given back
  CondVar copier_wake;  // a job to fill ahead
  CondVar scan_wake;    // room in the queue for a batch of jobs
  std::deque<QueuedJob> jobs GUARDED_BY(lock);  // the front is next in turn
  uint64_t next_number GUARDED_BY(lock) = 0;    // of the next job queued
  bool closing GUARDED_BY(lock) = false;        // nothing more is queued
  bool done GUARDED_BY(lock) = false;           // the writer has stopped
  bool failed GUARDED_BY(lock) = false;         // an output failed
  // Nothing is filled ahead until the job in turn is done: room is being
  // given back.
  bool ahead_paused GUARDED_BY(lock) = false;
  unsigned copying GUARDED_BY(lock) = 0;       // jobs being filled ahead
  unsigned copiers GUARDED_BY(lock) = 0;       // copying threads started
  unsigned copiers_idle GUARDED_BY(lock) = 0;  // of those, waiting for a job
  // The writer waits for jobs and nobody has woken it yet.
  bool writer_waits GUARDED_BY(lock) = false;
  // Mapped input the outputs were written from, left to the next copying
  // thread that takes a job to let go of (let_go_of_written).
  StreamOffset release_from GUARDED_BY(lock) = 0;
  StreamOffset release_to GUARDED_BY(lock) = 0;
  // The start of the job in turn or waiting first; -1: none.
  int64_t busy_from GUARDED_BY(lock) = -1;
  StreamOffset scanned GUARDED_BY(lock) = 0;  // as the scan last told
  ThreadSet* thread_set = nullptr;
  unsigned char* copy_buffers = nullptr;  // kCopyBufferSize per copier
};

namespace {

// Who is to be woken once the lock is let go: notifying under it would
// have the woken thread wait for it at once.
struct Wakes {
  bool writer = false;
  bool scan = false;
  unsigned copiers = 0;  // how many; ~0u: all of them
};

void send(WriterThreads* threads, const Wakes& wakes) {
  if (wakes.writer) threads->writer_wake.notify_one();
  if (wakes.scan) threads->scan_wake.notify_one();
  if (wakes.copiers == ~0u) {
    threads->copier_wake.notify_all();
  } else if (wakes.copiers > 0) {
    threads->copier_wake.notify_one();
  }
}

// The next job a copying thread may fill ahead, or null; `*bytes_up_to_it`
// (when not null) is set to the size of every output up to it, itself
// included, all of them still to be published.
QueuedJob* next_to_copy(WriterThreads* threads,
                        StreamOffset* bytes_up_to_it = nullptr)
    REQUIRES(threads->lock) {
  if (threads->ahead_paused) return nullptr;
  const size_t ahead =
      threads->jobs.size() < kMostAhead ? threads->jobs.size() : kMostAhead;
  StreamOffset bytes = 0;
  for (size_t i = 0; i < ahead; ++i) {
    QueuedJob& queued = threads->jobs[i];
    bytes += queued.job.end - queued.job.start;
    if (queued.state == JobState::Waiting && !queued.job.in_turn_only) {
      if (bytes_up_to_it) *bytes_up_to_it = bytes;
      return &queued;
    }
  }
  return nullptr;
}

// Whether an idle copying thread is to be woken: more jobs wait to be
// filled ahead than there are copying threads awake, each of which takes
// the next one when it is done: a wake for every job queued would cost
// the writer one per output.
bool copier_wanted(WriterThreads* threads) REQUIRES(threads->lock) {
  if (threads->copiers_idle == 0 || threads->ahead_paused) return false;
  const size_t ahead =
      threads->jobs.size() < kMostAhead ? threads->jobs.size() : kMostAhead;
  unsigned waiting = 0;
  for (size_t i = 0; i < ahead; ++i) {
    const QueuedJob& queued = threads->jobs[i];
    if (queued.state == JobState::Waiting && !queued.job.in_turn_only) {
      ++waiting;
    }
  }
  return waiting + threads->copiers_idle > threads->copiers;
}

// Whether the writer waits for jobs and nobody has woken it yet; if so,
// the caller is to wake it, and nobody else will.
bool take_writer_wake(WriterThreads* threads) REQUIRES(threads->lock) {
  if (!threads->writer_waits) return false;
  threads->writer_waits = false;
  return true;
}

// Pauses filling ahead until the job in turn is done, waits for the
// copies under way, and discards every output filled ahead: they are
// filled again after it. Returns whether any was held. On the writer.
bool give_back_room(void* context) {
  WriterThreads* threads = static_cast<WriterThreads*>(context);
  MutexLock held(&threads->lock);
  threads->ahead_paused = true;
  while (threads->copying > 0) threads->writer_wake.wait(&threads->lock);
  bool gave_back = false;
  for (QueuedJob& queued : threads->jobs) {
    if (queued.state != JobState::Copied) continue;
    if (queued.job.began) output_discard(&queued.job.output);
    queued.job.began = false;
    queued.state = JobState::Waiting;
    gave_back = true;
  }
  return gave_back;
}

// Begins and fills `job` ahead of its turn, under no name yet; failures
// are kept for its turn, which decides what they mean. Only where the
// file system has room for every output up to it in full, and some to
// spare: room a copy ahead took could fail an output before it that
// would have fitted written alone, and room given back by removing files
// is not always there again at once (ext4 frees it at its next commit).
// Returns false, having done nothing, when the room was not there.
bool copy_ahead(const OutputSequence* outputs, OutputJob* job,
                StreamOffset bytes_up_to_it, unsigned char* buffer) {
  const int64_t room = file_room_here();
  if (room < 0 || room - kRoomToSpare < bytes_up_to_it) return false;
  output_job_fill_ahead(outputs, job, buffer);
  return true;
}

void copier_main(WriterThreads* threads, unsigned char* buffer) {
  threads->lock.lock();
  for (;;) {
    StreamOffset bytes_up_to_it = 0;
    QueuedJob* queued = next_to_copy(threads, &bytes_up_to_it);
    if (!queued) {
      if (threads->done) break;
      ++threads->copiers_idle;
      threads->copier_wake.wait(&threads->lock);
      --threads->copiers_idle;
      continue;
    }
    queued->state = JobState::Copying;
    ++threads->copying;
    // Another idle one takes what is left, woken here, not by the writer.
    if (copier_wanted(threads)) threads->copier_wake.notify_one();
    const StreamOffset release_from = threads->release_from;
    const StreamOffset release_to = threads->release_to;
    threads->release_from = release_to;
    threads->lock.unlock();
    if (release_to > release_from) {
      release_written(threads->writer->outputs.input, release_from, release_to);
    }
    const bool copied = copy_ahead(&threads->writer->outputs, &queued->job,
                                   bytes_up_to_it, buffer);
    threads->lock.lock();
    queued->state = copied ? JobState::Copied : JobState::Waiting;
    queued->job.in_turn_only = !copied;
    --threads->copying;
    // The writer waits for this one only when it is in turn, or for the
    // last copy when it gives back room.
    if (queued == &threads->jobs.front() ||
        (threads->ahead_paused && threads->copying == 0)) {
      threads->writer_wake.notify_one();
    }
  }
  threads->lock.unlock();
}

// Takes the job in turn for the writer, once it is not being filled
// ahead; null once the queue is closed and empty.
OutputJob* take_job_in_turn(WriterThreads* threads) REQUIRES(threads->lock) {
  while (threads->jobs.empty() && !threads->closing) {
    threads->writer_waits = true;
    threads->writer_wake.wait(&threads->lock);
    threads->writer_waits = false;
  }
  if (threads->jobs.empty()) return nullptr;
  QueuedJob& front = threads->jobs.front();
  while (front.state == JobState::Copying) {
    threads->writer_wake.wait(&threads->lock);
  }
  // Kept from the copying threads and from giving back room.
  front.state = JobState::InTurn;
  return &front.job;
}

// Ends the writer: after a failure the queue is dropped and nothing more
// is taken.
void stop_writing(WriterThreads* threads, RunEnd failure)
    REQUIRES(threads->lock) {
  if (failure != RunEnd::Complete) {
    threads->writer->failure = failure;
    threads->failed = true;
    threads->jobs.clear();
  }
  threads->done = true;
}

// Lets go of the mapped input [from, to) the outputs were written from,
// which follows what was let go of before. Letting pages go interrupts
// every processor the run's threads are on and waits for each to answer:
// the next copying thread to take a job does it, off the writer's turns,
// which every output waits for. On the writer.
void let_go_of_written(WriterThreads* threads, StreamOffset from,
                       StreamOffset to) {
  {
    MutexLock held(&threads->lock);
    // Left to a copying thread only while a job waits for one, which then
    // takes it soon, and where one took what was left last time:
    // otherwise the pages would be held on, and more of them.
    if (threads->release_to > threads->release_from) {
      from = threads->release_from;
    } else if (threads->copiers > 0 && next_to_copy(threads)) {
      threads->release_from = from;
      threads->release_to = to;
      return;
    }
    threads->release_from = threads->release_to = to;
  }
  release_written(threads->writer->outputs.input, from, to);
}

void writer_main(WriterThreads* threads) {
  OutputWriter* writer = threads->writer;
  OutputSequence* outputs = &writer->outputs;
  RoomMaker room = {give_back_room, threads};
  for (;;) {
    OutputJob* job;
    {
      MutexLock held(&threads->lock);
      job = take_job_in_turn(threads);
      if (!job) stop_writing(threads, RunEnd::Complete);
    }
    if (!job) {
      threads->copier_wake.notify_all();
      return;
    }
    const RunEnd written = output_job_write_in_turn(outputs, job, &room);
    if (written != RunEnd::Complete) {
      give_back_room(threads);
      {
        MutexLock held(&threads->lock);
        stop_writing(threads, written);
      }
      threads->copier_wake.notify_all();
      threads->scan_wake.notify_all();
      return;
    }
    // The pages written from go in batches, as the scan's do.
    StreamOffset release_from;
    if (output_job_release_due(outputs, job->end, &release_from)) {
      let_go_of_written(threads, release_from, job->end);
    }
    Wakes wakes;
    int64_t done_to;
    {
      MutexLock held(&threads->lock);
      threads->jobs.pop_front();
      // A scan that filled the queue waits for a batch's room.
      wakes.scan = threads->jobs.size() == kMostWaiting - kWakeBatch;
      // Filling ahead goes on after room was given back; otherwise the
      // window ahead moved by one, onto a job that may want a copier.
      if (threads->ahead_paused) {
        threads->ahead_paused = false;
        wakes.copiers = ~0u;
      } else if (copier_wanted(threads)) {
        wakes.copiers = 1;
      }
      threads->busy_from =
          threads->jobs.empty() ? -1 : threads->jobs.front().job.start;
      done_to = threads->busy_from >= 0 ? threads->busy_from : threads->scanned;
    }
    send(threads, wakes);
    outputs->events.advanced(outputs->events.context, done_to,
                             outputs->file_number);
  }
}

void thread_main(void* context, unsigned index) {
  WriterThreads* threads = static_cast<WriterThreads*>(context);
  if (index == 0) {
    writer_main(threads);
  } else {
    copier_main(threads, threads->copy_buffers + (index - 1) * kCopyBufferSize);
  }
}

}  // namespace

WriterThreads* writer_threads_start(OutputWriter* writer,
                                    unsigned copy_threads) {
  WriterThreads* threads = new (std::nothrow) WriterThreads;
  if (!threads) return nullptr;
  threads->writer = writer;
  if (copy_threads > 0) {
    threads->copy_buffers = static_cast<unsigned char*>(
        std::malloc(copy_threads * kCopyBufferSize));
    if (!threads->copy_buffers) copy_threads = 0;
  }
  // Counted before they start, and corrected once they have; until then
  // one not started counts as awake, which wakes none for nothing.
  {
    MutexLock held(&threads->lock);
    threads->copiers = copy_threads;
  }
  unsigned started = 0;
  threads->thread_set =
      thread_set_start(1 + copy_threads, thread_main, threads, &started);
  if (started == 0) {
    thread_set_join(threads->thread_set);
    std::free(threads->copy_buffers);
    delete threads;
    return nullptr;
  }
  MutexLock held(&threads->lock);
  threads->copiers = started - 1;
  return threads;
}

void writer_threads_put(WriterThreads* threads, StreamOffset start,
                        StreamOffset end) {
  Wakes wakes;
  {
    MutexLock held(&threads->lock);
    if (threads->jobs.size() >= kMostWaiting) {
      while (threads->jobs.size() > kMostWaiting - kWakeBatch &&
             !threads->failed) {
        threads->scan_wake.wait(&threads->lock);
      }
    }
    if (threads->failed) return;
    QueuedJob queued;
    queued.state = JobState::Waiting;
    output_job_init(&queued.job, start, end, threads->next_number++, false);
    threads->jobs.push_back(queued);
    if (threads->busy_from < 0) threads->busy_from = start;
    // The writer is woken for a batch (see kWakeBatch); a copier for a job
    // behind one in turn or being filled.
    const size_t place = threads->jobs.size() - 1;
    wakes.writer =
        threads->jobs.size() >= kWakeBatch && take_writer_wake(threads);
    wakes.copiers = place > 0 && copier_wanted(threads) ? 1 : 0;
  }
  send(threads, wakes);
}

bool writer_threads_note_scan(WriterThreads* threads, StreamOffset scanned) {
  Wakes wakes;
  bool busy;
  {
    MutexLock held(&threads->lock);
    threads->scanned = scanned;
    busy = threads->busy_from >= 0;
    // Outputs left waiting while the scan goes far are written now.
    wakes.writer = busy && scanned - threads->busy_from >= kWakeReach &&
                   !threads->jobs.empty() && take_writer_wake(threads);
  }
  send(threads, wakes);
  return busy;
}

bool writer_threads_failed(WriterThreads* threads) {
  MutexLock held(&threads->lock);
  return threads->failed;
}

void writer_threads_finish(WriterThreads* threads, BlocksAtClose at_close) {
  {
    MutexLock held(&threads->lock);
    threads->closing = true;
    // Nothing left to write: the copying threads stop now, as the writer
    // does, rather than once it has woken to tell them.
    if (threads->jobs.empty()) threads->done = true;
  }
  threads->writer_wake.notify_one();
  threads->copier_wake.notify_all();
  thread_set_join(threads->thread_set, at_close);
  close_block(threads->copy_buffers, at_close);
  delete threads;
}
