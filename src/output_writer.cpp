#include "output_writer.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "extent_copy.h"
#include "file_io.h"
#include "output_file.h"
#include "output_name.h"
#include "progress.h"
#include "tag_stream.h"

#ifndef _WIN32
#define SMFCARVE_THREADS 1
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "threads.h"
#endif

// Creates, announces and fills one output; returns how that went.
static RunEnd write_output(OutputWriter* writer, StreamOffset start,
                           StreamOffset end) {
  OutputFile output;
  if (!output_begin(&output,
                    output_name_for_stem(writer->stem, writer->file_number),
                    writer->input->identity)) {
    return RunEnd::CannotOpenOutput;
  }
  char announcement[64];
  snprintf(announcement, sizeof announcement, "now output #%" PRIu64 " SMF.\n",
           writer->file_number);
  progress_message(announcement);
  RunEnd copied = copy_extent(writer->input, output.fd, writer->buffer,
                              kCopyBufferSize, start, end);
  if (copied != RunEnd::EndOfFile) {
    // Never leave a truncated copy that looks like a recovered file.
    output_discard(&output);
    return copied;
  }
  if (!output_publish(&output)) return RunEnd::CannotWriteOutput;
  ++writer->file_number;
  // The pages written from go in batches, as the scan's do.
  if (writer->input->map && end - writer->kept_from >= kMappedReleaseBatch) {
    release_written(writer->input, writer->kept_from, end);
    writer->kept_from = end;
  }
  return RunEnd::EndOfFile;
}

#ifdef SMFCARVE_THREADS

// Outputs waiting at most: enough to keep the writer busy while the scan
// runs ahead, few enough that memory stays small.
static const size_t kMostWaiting = 256;

struct WriterJob {
  StreamOffset start;
  StreamOffset end;
};

struct WriterQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<WriterJob> jobs;
  bool closing = false;
  std::atomic<bool> failed{false};
  // The start of the output being written or waiting first; -1: none.
  std::atomic<int64_t> busy_from{-1};
  std::atomic<int64_t> scanned{0};
  ThreadSet* thread = nullptr;
};

static void writer_main(void* context, unsigned) {
  OutputWriter* writer = static_cast<OutputWriter*>(context);
  WriterQueue* queue = writer->queue;
  for (;;) {
    WriterJob job;
    {
      std::unique_lock<std::mutex> hold(queue->lock);
      queue->changed.wait(
          hold, [queue] { return !queue->jobs.empty() || queue->closing; });
      if (queue->jobs.empty()) return;
      job = queue->jobs.front();
      queue->jobs.pop_front();
    }
    queue->changed.notify_all();
    RunEnd written = write_output(writer, job.start, job.end);
    if (written != RunEnd::EndOfFile) {
      std::lock_guard<std::mutex> hold(queue->lock);
      writer->failure = written;
      queue->failed.store(true);
      queue->jobs.clear();
      queue->changed.notify_all();
      return;
    }
    int64_t done_to;
    {
      std::lock_guard<std::mutex> hold(queue->lock);
      queue->busy_from.store(queue->jobs.empty() ? -1
                                                 : queue->jobs.front().start);
      done_to = queue->busy_from.load();
    }
    if (done_to < 0) done_to = queue->scanned.load(std::memory_order_relaxed);
    progress_advance(static_cast<uint64_t>(done_to), writer->file_number);
  }
}

#endif

bool output_writer_start(OutputWriter* writer, const InputFile* input,
                         const std::string& input_path, bool threaded) {
  writer->input = input;
  writer->input_path = input_path;
  writer->stem = output_stem(input_path);
  writer->file_number = 0;
  writer->kept_from = 0;
  writer->failure = RunEnd::EndOfFile;
  writer->queue = nullptr;
  writer->buffer = static_cast<unsigned char*>(malloc(kCopyBufferSize));
  if (!writer->buffer) return false;
#ifdef SMFCARVE_THREADS
  // Where the system refuses the thread, the outputs are written at once.
  if (threaded) writer->queue = new (std::nothrow) WriterQueue;
  if (WriterQueue* queue = writer->queue) {
    unsigned started = 0;
    queue->thread = thread_set_start(1, writer_main, writer, &started);
    if (started == 0) {
      thread_set_join(queue->thread);
      delete queue;
      writer->queue = nullptr;
    }
  }
#else
  (void)threaded;
#endif
  return true;
}

void output_writer_put(OutputWriter* writer, StreamOffset start,
                       StreamOffset end) {
#ifdef SMFCARVE_THREADS
  if (WriterQueue* queue = writer->queue) {
    {
      std::unique_lock<std::mutex> hold(queue->lock);
      queue->changed.wait(hold, [queue] {
        return queue->jobs.size() < kMostWaiting || queue->failed.load();
      });
      if (queue->failed.load()) return;
      queue->jobs.push_back(WriterJob{start, end});
      if (queue->busy_from.load() < 0) queue->busy_from.store(start);
    }
    queue->changed.notify_all();
    return;
  }
#endif
  if (writer->failure != RunEnd::EndOfFile) return;
  writer->failure = write_output(writer, start, end);
}

bool output_writer_note_scan(OutputWriter* writer, StreamOffset scanned) {
#ifdef SMFCARVE_THREADS
  if (WriterQueue* queue = writer->queue) {
    queue->scanned.store(scanned, std::memory_order_relaxed);
    return queue->busy_from.load(std::memory_order_relaxed) >= 0;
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
  return writer->failure != RunEnd::EndOfFile;
}

RunEnd output_writer_finish(OutputWriter* writer) {
#ifdef SMFCARVE_THREADS
  if (WriterQueue* queue = writer->queue) {
    {
      std::lock_guard<std::mutex> hold(queue->lock);
      queue->closing = true;
    }
    queue->changed.notify_all();
    thread_set_join(queue->thread);
    delete queue;
    writer->queue = nullptr;
  }
#endif
  free(writer->buffer);
  writer->buffer = nullptr;
  return writer->failure;
}
