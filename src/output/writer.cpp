// The writer: each output in its turn, at once on the calling thread or,
// with writer_threads, on a thread of its own.
#include "output/writer.h"

#include <errno.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "input/input_file.h"
#include "output/extent_copy.h"
#include "output/name.h"
#include "output/publish.h"
#include "output/writer_threads.h"
#include "platform/output_files.h"

bool writer_begin_output(const OutputWriter* writer, WriterJob* job) {
  const std::string name = output_name_for_stem(writer->stem, job->number);
  // A case-blind file system reaches the input by the output's name
  // under another inode number, which the identity check cannot see.
  if (file_is_input_by_case(name.c_str(), writer->input_path.c_str())) {
    errno = EEXIST;
    return false;
  }
  return output_begin(&job->output, name, writer->input->identity);
}

// Lets go of the mapped input [from, to) the outputs were written from,
// which follows what was let go of before. Letting pages go interrupts
// every processor the run's threads are on and waits for each to answer:
// with copying threads, the next to take a job does it, off the writer's
// turns, which every output waits for.
static void let_go_of_written(OutputWriter* writer, StreamOffset from,
                              StreamOffset to) {
  if (writer->threads &&
      !writer_threads_release_now(writer->threads, &from, to)) {
    return;
  }
  release_written(writer->input, from, to);
}

// A step done ahead counts only where it succeeded: it ran beside the
// outputs before this one, which may have held room that is theirs no
// longer, so a failed one is done again now. The outcome is the one the
// output would have had written alone.
RunEnd writer_write_in_turn(OutputWriter* writer, WriterJob* job,
                            const RoomMaker* room) {
  if (!job->began) {
    job->began =
        retry_with_room(room, [&] { return writer_begin_output(writer, job); });
    if (!job->began) return RunEnd::CannotOpenOutput;
    job->copied = RunEnd::CannotWriteOutput;
    job->copied_to = job->start;
  }
  char announcement[64];
  snprintf(announcement, sizeof announcement, "now output #%" PRIu64 " SMF.\n",
           job->number);
  console_message(announcement);
  // A copy stopped part way goes on from there; done ahead and failed, it
  // is done again now. Only a failed write is worth another try.
  auto copy = [&] {
    job->copied =
        copy_extent(writer->input, job->output.fd, writer->buffer,
                    kCopyBufferSize, job->copied_to, job->end, &job->copied_to);
    job->copy_error = errno;
    if (job->copied != RunEnd::CannotWriteOutput) errno = 0;
    return job->copied == RunEnd::Complete;
  };
  if (job->copied != RunEnd::Complete) retry_with_room(room, copy);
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

bool output_writer_start(OutputWriter* writer, const InputFile* input,
                         const std::string& input_path, bool threaded,
                         unsigned copy_threads) {
  writer->input = input;
  writer->input_path = input_path;
  writer->stem = output_stem(input_path);
  writer->file_number = 0;
  writer->kept_from = 0;
  writer->failure = RunEnd::Complete;
  writer->threads = nullptr;
  writer->buffer = static_cast<unsigned char*>(std::malloc(kCopyBufferSize));
  if (!writer->buffer) return false;
  // Where the system refuses the threads, the outputs are written at once.
  if (threaded) writer->threads = writer_threads_start(writer, copy_threads);
  return true;
}

void output_writer_put(OutputWriter* writer, StreamOffset start,
                       StreamOffset end) {
  if (writer->threads) {
    writer_threads_put(writer->threads, start, end);
    return;
  }
  if (writer->failure != RunEnd::Complete) return;
  WriterJob job;
  job.start = start;
  job.end = end;
  job.number = writer->file_number;
  job.began = false;
  job.in_turn_only = true;
  writer->failure = writer_write_in_turn(writer, &job, nullptr);
}

bool output_writer_note_scan(OutputWriter* writer, StreamOffset scanned) {
  return writer->threads && writer_threads_note_scan(writer->threads, scanned);
}

bool output_writer_failed(OutputWriter* writer) {
  if (writer->threads) return writer_threads_failed(writer->threads);
  return writer->failure != RunEnd::Complete;
}

RunEnd output_writer_finish(OutputWriter* writer, BlocksAtClose at_close) {
  if (writer->threads) {
    writer_threads_finish(writer->threads, at_close);
    writer->threads = nullptr;
  }
  close_block(writer->buffer, at_close);
  writer->buffer = nullptr;
  return writer->failure;
}
