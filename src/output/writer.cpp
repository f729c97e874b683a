#include "output/writer.h"

#include <errno.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "app/progress.h"
#include "output/extent_copy.h"
#include "output/name.h"
#include "output/publish.h"
#include "platform/file.h"
#include "scan/tag_stream.h"

#ifndef _WIN32
#define SMFCARVE_THREADS 1
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "platform/threads.h"
#endif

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
  bool in_turn_only;  // the room for filling it ahead was not known to be there
};

static void let_go_of_written(OutputWriter* writer, StreamOffset from,
                              StreamOffset to);

// Begins the output of `job` under its name (see output_begin), refused
// too where the name reaches the input only by its case.
static bool begin_output(const OutputWriter* writer, WriterJob* job) {
  const std::string name = output_name_for_stem(writer->stem, job->number);
  if (file_is_input_by_case(name.c_str(), writer->input_path.c_str())) {
    errno = EEXIST;
    return false;
  }
  return output_begin(&job->output, name, writer->input->identity);
}

// Writes `job` in its turn: creates, announces, fills and publishes it,
// taking over what a copying thread did ahead. A step done ahead counts
// only where it succeeded: it ran beside the outputs before this one, which
// may have held room that is theirs no longer, so a failed one is done
// again now. A step done now that failed for want of room or descriptors
// is tried again once when `room` (null without copying threads) gives
// back what the outputs filled ahead hold. The outcome is the one the
// output would have had written alone.
static RunEnd write_in_turn(OutputWriter* writer, WriterJob* job,
                            const RoomMaker* room) {
  if (!job->began) {
    job->began = begin_output(writer, job) ||
                 (room_given_back(room, errno) && begin_output(writer, job));
    if (!job->began) return RunEnd::CannotOpenOutput;
    job->copied = RunEnd::CannotWriteOutput;
    job->copied_to = job->start;
  }
  char announcement[64];
  snprintf(announcement, sizeof announcement, "now output #%" PRIu64 " SMF.\n",
           job->number);
  progress_message(announcement);
  for (int attempt = 0; job->copied != RunEnd::Complete; ++attempt) {
    if (attempt > 0 && !(job->copied == RunEnd::CannotWriteOutput &&
                         room_given_back(room, job->copy_error))) {
      break;
    }
    // A copy stopped part way goes on from there.
    job->copied =
        copy_extent(writer->input, job->output.fd, writer->buffer,
                    kCopyBufferSize, job->copied_to, job->end, &job->copied_to);
    job->copy_error = errno;
  }
  if (job->copied != RunEnd::Complete) {
    // Never leave a truncated copy that looks like a recovered file.
    output_discard(&job->output);
    return job->copied;
  }
  if (!output_publish(&job->output, room)) return RunEnd::CannotWriteOutput;
  ++writer->file_number;
  // The pages written from go in batches, as the scan's do.
  if (writer->input->map &&
      job->end - writer->kept_from >= kMappedReleaseBatch) {
    let_go_of_written(writer, writer->kept_from, job->end);
    writer->kept_from = job->end;
  }
  return RunEnd::Complete;
}

#ifdef SMFCARVE_THREADS

// Outputs waiting at most: enough to keep the writer busy while the scan
// runs ahead, few enough that memory stays small.
static const size_t kMostWaiting = 256;

// A writer that ran out of outputs is woken once this many wait
// (output_writer_put), or once the scan has got this far past the first
// (output_writer_note_scan); a scan that filled the queue, once this many
// are done. Waking a thread costs the waker tens of microseconds, and
// whichever of the two was the slower, the other woke it for every output.
static const size_t kWakeBatch = 8;
static const StreamOffset kWakeReach = 16 * 1024 * 1024;

// Outputs the copying threads fill ahead of the one in its turn at most:
// enough to keep them busy, few enough that the descriptors, the room and
// the stop handler's slots they hold stay small.
static const size_t kMostAhead = 8;

enum class JobState { Waiting, Copying, Copied, InTurn };

struct QueuedJob {
  JobState state;
  WriterJob job;
};

struct WriterQueue {
  std::mutex lock;
  // Each kind of thread waits on its own, and is woken only for what it
  // waits for: waking a thread costs the waker tens of microseconds in a
  // virtual machine, and the scan of a dump hands over an output every
  // fifty microseconds or so. Waking them all at each change doubled the
  // run's switches and held the scan up.
  std::condition_variable turn;  // the writer: a job, its job's copy, or
                                 // the last copy when it gives back room
  std::condition_variable work;  // the copying threads: a job to fill
  std::condition_variable room;  // the scan: room for a batch of jobs
  std::deque<QueuedJob> jobs;    // the front is the next in turn
  uint64_t next_number = 0;      // of the next output handed over
  bool closing = false;          // nothing more is handed over
  bool done = false;             // the writer has stopped
  bool holding = false;          // nothing is copied ahead for now
  unsigned copying = 0;          // jobs being copied ahead
  unsigned copiers = 0;          // copying threads started
  unsigned copiers_idle = 0;     // of those, waiting for a job
  // The writer waits for outputs, and nobody has woken it yet; read
  // without the lock where the scan notes its place.
  std::atomic<bool> writer_waits{false};
  // Mapped input the outputs were written from, left to the next copying
  // thread that takes a job to let go of (let_go_of_written).
  StreamOffset release_from = 0;
  StreamOffset release_to = 0;
  std::atomic<bool> failed{false};
  // The start of the output being written or waiting first; -1: none.
  std::atomic<int64_t> busy_from{-1};
  std::atomic<int64_t> scanned{0};
  ThreadSet* threads = nullptr;
  unsigned char* copy_buffers = nullptr;  // kCopyBufferSize per copier
  size_t copy_buffers_size = 0;
};

// Stops copying ahead until the job in turn is done, waits for the copies
// under way, and discards every output filled ahead: they are filled
// again after it. Returns whether any was held.
static bool give_back_room(void* context) {
  WriterQueue* queue = static_cast<WriterQueue*>(context);
  std::unique_lock<std::mutex> hold(queue->lock);
  queue->holding = true;
  queue->turn.wait(hold, [queue] { return queue->copying == 0; });
  bool held = false;
  for (QueuedJob& queued : queue->jobs) {
    if (queued.state != JobState::Copied) continue;
    if (queued.job.began) output_discard(&queued.job.output);
    queued.job.began = false;
    queued.state = JobState::Waiting;
    held = true;
  }
  return held;
}

// Room left free beside the outputs filled ahead: what a file system
// takes for its own records as files grow, with plenty to spare.
static const int64_t kRoomToSpare = 64 * 1024 * 1024;

// Begins and fills `job` ahead of its turn, under no name yet; failures
// are kept for its turn, which decides what they mean. Only where the
// file system has room for every output up to it in full, and some to
// spare: room a copy ahead took could fail an output before it that
// would have fitted written alone, and room given back by removing files
// is not always there again at once (ext4 frees it at its next commit).
// Returns false, having done nothing, when the room was not there.
static bool copy_ahead(const OutputWriter* writer, WriterJob* job,
                       StreamOffset bytes_up_to_it, unsigned char* buffer) {
  const int64_t room = file_room_here();
  if (room < 0 || room - kRoomToSpare < bytes_up_to_it) return false;
  job->began = begin_output(writer, job);
  if (!job->began) return true;
  job->copied =
      copy_extent(writer->input, job->output.fd, buffer, kCopyBufferSize,
                  job->start, job->end, &job->copied_to);
  job->copy_error = job->copied == RunEnd::Complete ? 0 : errno;
  return true;
}

// The next job a copying thread may fill ahead, or null; `*bytes_up_to_it`
// (when not null) is set to the size of every output up to it, itself
// included, which are all still to be published.
static QueuedJob* next_to_copy(WriterQueue* queue,
                               StreamOffset* bytes_up_to_it = nullptr) {
  if (queue->holding) return nullptr;
  size_t ahead =
      queue->jobs.size() < kMostAhead ? queue->jobs.size() : kMostAhead;
  StreamOffset bytes = 0;
  for (size_t i = 0; i < ahead; ++i) {
    const QueuedJob& queued = queue->jobs[i];
    bytes += queued.job.end - queued.job.start;
    if (queued.state == JobState::Waiting && !queued.job.in_turn_only) {
      if (bytes_up_to_it) *bytes_up_to_it = bytes;
      return &queue->jobs[i];
    }
  }
  return nullptr;
}

// Whether an idle copying thread is to be woken: more jobs wait to be
// filled ahead than there are copying threads awake, each of which takes
// the next one when it is done. Waking one whenever the scan handed over a
// job or the window ahead moved on cost the writer a wake per output,
// about as long as the output's link.
static bool copier_wanted(WriterQueue* queue) {
  if (queue->copiers_idle == 0 || queue->holding) return false;
  const size_t ahead =
      queue->jobs.size() < kMostAhead ? queue->jobs.size() : kMostAhead;
  unsigned waiting = 0;
  for (size_t i = 0; i < ahead; ++i) {
    if (queue->jobs[i].state == JobState::Waiting &&
        !queue->jobs[i].job.in_turn_only) {
      ++waiting;
    }
  }
  return waiting + queue->copiers_idle > queue->copiers;
}

// Whether the writer waits for outputs and nobody has woken it yet; if so,
// the caller is to wake it, and nobody else will. Under the lock.
static bool take_writer_wake(WriterQueue* queue) {
  if (!queue->writer_waits.load(std::memory_order_relaxed)) return false;
  queue->writer_waits.store(false, std::memory_order_relaxed);
  return true;
}

static void copier_main(OutputWriter* writer, unsigned char* buffer) {
  WriterQueue* queue = writer->queue;
  std::unique_lock<std::mutex> hold(queue->lock);
  for (;;) {
    StreamOffset bytes_up_to_it = 0;
    QueuedJob* queued = next_to_copy(queue, &bytes_up_to_it);
    if (!queued) {
      if (queue->done) return;
      ++queue->copiers_idle;
      queue->work.wait(hold);
      --queue->copiers_idle;
      continue;
    }
    queued->state = JobState::Copying;
    ++queue->copying;
    // Another idle one takes what is left, woken here, not by the writer.
    if (copier_wanted(queue)) queue->work.notify_one();
    const StreamOffset release_from = queue->release_from;
    const StreamOffset release_to = queue->release_to;
    queue->release_from = release_to;
    hold.unlock();
    if (release_to > release_from) {
      release_written(writer->input, release_from, release_to);
    }
    const bool copied =
        copy_ahead(writer, &queued->job, bytes_up_to_it, buffer);
    hold.lock();
    queued->state = copied ? JobState::Copied : JobState::Waiting;
    queued->job.in_turn_only = !copied;
    --queue->copying;
    // The writer waits for this one only when it is in turn, or for the
    // last copy when it gives back room.
    if (queued == &queue->jobs.front() ||
        (queue->holding && queue->copying == 0)) {  // never empty here
      queue->turn.notify_one();
    }
  }
}

static void writer_main(OutputWriter* writer) {
  WriterQueue* queue = writer->queue;
  for (;;) {
    WriterJob* job;
    {
      std::unique_lock<std::mutex> hold(queue->lock);
      while (queue->jobs.empty() && !queue->closing) {
        queue->writer_waits.store(true, std::memory_order_relaxed);
        queue->turn.wait(hold);
        queue->writer_waits.store(false, std::memory_order_relaxed);
      }
      if (queue->jobs.empty()) {
        queue->done = true;
        queue->work.notify_all();
        return;
      }
      QueuedJob& front = queue->jobs.front();
      if (front.state == JobState::Copying) {
        queue->turn.wait(hold,
                         [&front] { return front.state != JobState::Copying; });
      }
      // Kept from the copying threads and from giving back room.
      front.state = JobState::InTurn;
      job = &front.job;
    }
    RoomMaker room = {give_back_room, queue};
    RunEnd written = write_in_turn(writer, job, &room);
    if (written != RunEnd::Complete) {
      give_back_room(queue);
      std::lock_guard<std::mutex> hold(queue->lock);
      writer->failure = written;
      queue->failed.store(true);
      queue->jobs.clear();
      queue->done = true;
      queue->work.notify_all();
      queue->room.notify_all();
      return;
    }
    int64_t done_to;
    bool wake_copier;
    bool wake_all_copiers;
    bool wake_scan;
    {
      std::lock_guard<std::mutex> hold(queue->lock);
      queue->jobs.pop_front();
      // A scan that filled the queue waits for a batch's room.
      wake_scan = queue->jobs.size() == kMostWaiting - kWakeBatch;
      // Copying ahead goes on after room was given back; otherwise the
      // window ahead moved by one, onto a job that may want a copier.
      wake_all_copiers = queue->holding;
      queue->holding = false;
      wake_copier = copier_wanted(queue);
      queue->busy_from.store(
          queue->jobs.empty() ? -1 : queue->jobs.front().job.start);
      done_to = queue->busy_from.load();
    }
    if (wake_all_copiers) {
      queue->work.notify_all();
    } else if (wake_copier) {
      queue->work.notify_one();
    }
    if (wake_scan) queue->room.notify_one();
    if (done_to < 0) done_to = queue->scanned.load(std::memory_order_relaxed);
    progress_advance(static_cast<uint64_t>(done_to), writer->file_number);
  }
}

#endif

// Lets go of the mapped input [from, to) the outputs were written from,
// which follows what was let go of before. Letting pages go interrupts
// every processor the run's threads are on and waits for each to answer:
// with copying threads, the next to take a job does it, off the writer's
// turns, which every output waits for.
static void let_go_of_written(OutputWriter* writer, StreamOffset from,
                              StreamOffset to) {
#ifdef SMFCARVE_THREADS
  if (WriterQueue* queue = writer->queue) {
    std::lock_guard<std::mutex> hold(queue->lock);
    // Only while a job waits for a copying thread, which then takes it
    // soon, and where one took what was left last time: otherwise the
    // pages would be held on, and more of them.
    if (queue->release_to > queue->release_from) {
      from = queue->release_from;
    } else if (queue->copiers > 0 && next_to_copy(queue)) {
      queue->release_from = from;
      queue->release_to = to;
      return;
    }
    queue->release_from = queue->release_to = to;
  }
#endif
  release_written(writer->input, from, to);
}

#ifdef SMFCARVE_THREADS

// Thread 0 writes the outputs in turn; the others fill them ahead.
static void writer_thread_main(void* context, unsigned index) {
  OutputWriter* writer = static_cast<OutputWriter*>(context);
  if (index == 0) {
    writer_main(writer);
  } else {
    copier_main(writer,
                writer->queue->copy_buffers + (index - 1) * kCopyBufferSize);
  }
}

#endif

bool output_writer_start(OutputWriter* writer, const InputFile* input,
                         const std::string& input_path, bool threaded,
                         unsigned copy_threads) {
  writer->input = input;
  writer->input_path = input_path;
  writer->stem = output_stem(input_path);
  writer->file_number = 0;
  writer->kept_from = 0;
  writer->failure = RunEnd::Complete;
  writer->queue = nullptr;
  writer->buffer_size = kCopyBufferSize;
  writer->buffer =
      static_cast<unsigned char*>(std::malloc(writer->buffer_size));
  if (!writer->buffer) return false;
#ifdef SMFCARVE_THREADS
  // Where the system refuses the threads, the outputs are written at once,
  // and where it refuses the copying threads, in turn alone.
  if (threaded) writer->queue = new (std::nothrow) WriterQueue;
  if (WriterQueue* queue = writer->queue) {
    if (copy_threads > 0) {
      queue->copy_buffers_size = copy_threads * kCopyBufferSize;
      queue->copy_buffers =
          static_cast<unsigned char*>(std::malloc(queue->copy_buffers_size));
      if (!queue->copy_buffers) copy_threads = 0;
    }
    // Counted before they start, and corrected once they have; until
    // then one not started counts as awake, which wakes none for nothing.
    queue->copiers = copy_threads;
    unsigned started = 0;
    queue->threads = thread_set_start(1 + copy_threads, writer_thread_main,
                                      writer, &started);
    if (started > 0) {
      std::lock_guard<std::mutex> hold(queue->lock);
      queue->copiers = started - 1;
    }
    if (started == 0) {
      thread_set_join(queue->threads);
      std::free(queue->copy_buffers);
      delete queue;
      writer->queue = nullptr;
    }
  }
#else
  (void)threaded;
  (void)copy_threads;
#endif
  return true;
}

void output_writer_put(OutputWriter* writer, StreamOffset start,
                       StreamOffset end) {
#ifdef SMFCARVE_THREADS
  if (WriterQueue* queue = writer->queue) {
    bool wake_writer;
    bool wake_copier;
    {
      std::unique_lock<std::mutex> hold(queue->lock);
      if (queue->jobs.size() >= kMostWaiting) {
        queue->room.wait(hold, [queue] {
          return queue->jobs.size() <= kMostWaiting - kWakeBatch ||
                 queue->failed.load();
        });
      }
      if (queue->failed.load()) return;
      QueuedJob queued;
      queued.state = JobState::Waiting;
      queued.job.start = start;
      queued.job.end = end;
      queued.job.number = queue->next_number++;
      queued.job.began = false;
      queued.job.in_turn_only = false;
      queue->jobs.push_back(queued);
      if (queue->busy_from.load() < 0) queue->busy_from.store(start);
      // The writer is woken for a batch (see kWakeBatch); a copier for
      // a job behind a job in turn or being filled.
      const size_t place = queue->jobs.size() - 1;
      wake_writer = queue->jobs.size() >= kWakeBatch && take_writer_wake(queue);
      wake_copier = place > 0 && copier_wanted(queue);
    }
    if (wake_writer) queue->turn.notify_one();
    if (wake_copier) queue->work.notify_one();
    return;
  }
#endif
  if (writer->failure != RunEnd::Complete) return;
  WriterJob job;
  job.start = start;
  job.end = end;
  job.number = writer->file_number;
  job.began = false;
  job.in_turn_only = true;
  writer->failure = write_in_turn(writer, &job, nullptr);
}

bool output_writer_note_scan(OutputWriter* writer, StreamOffset scanned) {
#ifdef SMFCARVE_THREADS
  if (WriterQueue* queue = writer->queue) {
    queue->scanned.store(scanned, std::memory_order_relaxed);
    const int64_t busy_from = queue->busy_from.load(std::memory_order_relaxed);
    // Outputs left waiting while the scan goes far are written now.
    if (busy_from >= 0 && scanned - busy_from >= kWakeReach &&
        queue->writer_waits.load(std::memory_order_relaxed)) {
      bool wake_writer;
      {
        std::lock_guard<std::mutex> hold(queue->lock);
        wake_writer = !queue->jobs.empty() && take_writer_wake(queue);
      }
      if (wake_writer) queue->turn.notify_one();
    }
    return busy_from >= 0;
  }
#else
  (void)scanned;
#endif
  (void)writer;
  return false;
}

bool output_writer_failed(OutputWriter* writer) {
#ifdef SMFCARVE_THREADS
  if (writer->queue) return writer->queue->failed.load();
#endif
  return writer->failure != RunEnd::Complete;
}

RunEnd output_writer_finish(OutputWriter* writer) {
#ifdef SMFCARVE_THREADS
  if (WriterQueue* queue = writer->queue) {
    {
      std::lock_guard<std::mutex> hold(queue->lock);
      queue->closing = true;
      // Nothing left to write: the copying threads stop now, as the writer
      // does, rather than once it has woken to tell them.
      if (queue->jobs.empty()) queue->done = true;
    }
    queue->turn.notify_one();
    queue->work.notify_all();
    thread_set_join(queue->threads);
    std::free(queue->copy_buffers);
    delete queue;
    writer->queue = nullptr;
  }
#endif
  std::free(writer->buffer);
  writer->buffer = nullptr;
  return writer->failure;
}
