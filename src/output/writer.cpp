// The writer: each output in its turn, at once on the calling thread or,
// with writer_threads, on a thread of its own.
#include "output/writer.h"

#include <cstdlib>

#include "input/input_file.h"
#include "output/extent_copy.h"
#include "output/name.h"
#include "output/output_job.h"
#include "output/writer_threads.h"

bool output_writer_start(OutputWriter* writer, const InputFile* input,
                         const std::string& input_path, bool threaded,
                         unsigned copy_threads, const WriterEvents& events) {
  OutputSequence& outputs = writer->outputs;
  outputs.input = input;
  outputs.input_path = input_path;
  outputs.stem = output_stem(input_path);
  outputs.file_number = 0;
  outputs.kept_from = 0;
  outputs.events = events;
  writer->failure = RunEnd::Complete;
  writer->threads = nullptr;
  outputs.buffer = static_cast<unsigned char*>(std::malloc(kCopyBufferSize));
  if (!outputs.buffer) return false;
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
  OutputJob job;
  output_job_init(&job, start, end, writer->outputs.file_number, true);
  writer->failure = output_job_write_in_turn(&writer->outputs, &job, nullptr);
  StreamOffset release_from;
  if (writer->failure == RunEnd::Complete &&
      output_job_release_due(&writer->outputs, end, &release_from)) {
    release_written(writer->outputs.input, release_from, end);
  }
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
  close_block(writer->outputs.buffer, at_close);
  writer->outputs.buffer = nullptr;
  return writer->failure;
}
