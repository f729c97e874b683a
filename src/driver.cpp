// The driver: start-up, the scan loop and the numbered outputs.
#include "driver.h"

#include <errno.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "candidate.h"
#include "common.h"
#include "file_io.h"
#include "input_file.h"
#include "output_name.h"
#include "output_writer.h"
#include "progress.h"
#include "slice_outcomes.h"
#include "tag_stream.h"

static const char kNotice[] =
    "- copies every Standard MIDI File found inside a file to its own file";

bool open_numbered_output(const std::string& input_path, uint64_t file_number,
                          const FileIdentity& input_identity,
                          OutputFile* output) {
  return output_begin(output, output_name(input_path, file_number),
                      input_identity);
}

// Bytes written from the mapping per call; released behind.
static const size_t kMappedWriteSize = 1024 * 1024;

// How far around the bytes it wrote the pages a write mapped may reach: a
// fault maps the pages around it, and a large folio of the page cache
// whole.
static const StreamOffset kFaultAround = 2 * 1024 * 1024;

void release_written(const InputFile* input, StreamOffset from,
                     StreamOffset to) {
  from = from > kFaultAround ? from - kFaultAround : 0;
  to = to + kFaultAround < input->size ? to + kFaultAround : input->size;
  if (to > from) {
    file_map_release(input->map, from, static_cast<size_t>(to - from));
  }
}

// Writes input bytes [start, end) from the mapping of the input. A page
// that cannot be had because the input shrank makes the write fail with
// EFAULT, which tells a failed input from a failed output.
static RunEnd copy_mapped_extent(const InputFile* input, int output_fd,
                                 StreamOffset start, StreamOffset end) {
  StreamOffset at = start;
  while (at < end) {
    size_t want = end - at < static_cast<StreamOffset>(kMappedWriteSize)
                      ? static_cast<size_t>(end - at)
                      : kMappedWriteSize;
    int64_t put = file_write_some(output_fd, input->map + at, want);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EFAULT) return RunEnd::CannotReadInput;
    if (put <= 0) return RunEnd::CannotWriteOutput;
    at += put;
    // Within a large extent, let go of what was written in batches.
    if (at - start >= kMappedReleaseBatch && end - at >= kMappedReleaseBatch) {
      release_written(input, start, at);
      start = at;
    }
  }
  return RunEnd::EndOfFile;
}

RunEnd copy_extent(const InputFile* input, int output_fd, unsigned char* buffer,
                   size_t buffer_size, StreamOffset start, StreamOffset end) {
  StreamOffset at = start;
  if (input->map) return copy_mapped_extent(input, output_fd, start, end);
  bool use_copy_range = true;
  while (at < end) {
    StreamOffset remaining = end - at;
    if (use_copy_range) {
      // Let the kernel copy the bytes, page cache to page cache. Any
      // trouble, and the plain copy below takes over.
      int64_t copied = file_copy_range(input->fd, at, output_fd,
                                       static_cast<size_t>(remaining));
      if (copied > 0) {
        at += copied;
        continue;
      }
      use_copy_range = false;
    }
    // The extent was seen whole during the scan: coming up short now
    // means the input failed or shrank.
    size_t take = remaining < static_cast<StreamOffset>(buffer_size)
                      ? static_cast<size_t>(remaining)
                      : buffer_size;
    if (input_file_read_at(input, at, buffer, take) !=
        static_cast<int64_t>(take)) {
      return RunEnd::CannotReadInput;
    }
    if (!file_write_fully(output_fd, buffer, take)) {
      return RunEnd::CannotWriteOutput;
    }
    at += static_cast<StreamOffset>(take);
  }
  return RunEnd::EndOfFile;
}

// What the scan reports to: the writer, and the status line.
struct ExtractionSink {
  OutputWriter* writer;
  uint64_t outputs;
};

static void hand_over_extent(void* context, StreamOffset start,
                             StreamOffset end) {
  ExtractionSink* sink = static_cast<ExtractionSink*>(context);
  output_writer_put(sink->writer, start, end);
  ++sink->outputs;
}

static bool note_progress(void* context, StreamOffset position) {
  ExtractionSink* sink = static_cast<ExtractionSink*>(context);
  if (output_writer_failed(sink->writer)) return false;
  if (!output_writer_note_scan(sink->writer, position)) {
    progress_advance(static_cast<uint64_t>(position), sink->outputs);
  }
  return true;
}

// The indexing threads start once a slice holds this many tags, one per
// 256 bytes: disk images hold a few per slice, floods of tags thousands.
static const size_t kDenseSliceTags = kDefaultSliceSize / 256;

RunEnd run_extraction(const InputFile* input, const std::string& input_path,
                      const ScanSettings& settings) {
  TagStream tags;
  TagStreamSettings tag_settings = {
      settings.slice_size, settings.threads,
      settings.work_out_ahead ? work_out_slice_outcomes : nullptr,
      kDenseSliceTags};
  if (!tag_stream_open(&tags, input, tag_settings)) return RunEnd::NoMemory;
  OutputWriter writer;
  if (!output_writer_start(&writer, input, input_path,
                           settings.writer_thread)) {
    tag_stream_close(&tags);
    return RunEnd::NoMemory;
  }
  ExtractionSink extraction = {&writer, 0};
  ExtentSink sink = {&extraction, hand_over_extent, note_progress};
  ScanEnd scanned = scan_extents(&tags, sink);
  tag_stream_close(&tags);
  // The outputs found before the scan ended come first: their failure,
  // if any, is what the run ends with.
  RunEnd written = output_writer_finish(&writer);
  if (written != RunEnd::EndOfFile) return written;
  return scanned == ScanEnd::ReadFailed ? RunEnd::CannotReadInput
                                        : RunEnd::EndOfFile;
}

static int print_usage(const std::string& program_name) {
  progress_message("usage : " + program_name + " [input file name]\n");
  return 1;
}

static int fail(const char* message) {
  progress_end();
  progress_message(message);
  return 1;
}

// Indexing threads at most: past a dozen, floods of tags gain little and
// the threads mapping pages contend for the same address space. The tag
// stream takes fewer where its memory budget holds fewer slots.
static const unsigned kMostIndexingThreads = 12;

// Below this many indexing threads the main thread evaluates every
// candidate itself while they index: working the outcomes out ahead costs
// the threads more than half again the evaluation, which pays only once
// several share it.
static const unsigned kLeastThreadsWorkingOut = 4;

ScanSettings default_scan_settings() {
  // One processor: everything on the main thread. Two: the outputs are
  // written on a thread of their own. More: the rest index slices ahead,
  // and with enough of them they also work out the outcomes.
  unsigned processors = processors_allowed();
  unsigned indexing = processors > 2 ? processors - 2 : 0;
  if (indexing > kMostIndexingThreads) indexing = kMostIndexingThreads;
  ScanSettings settings = {kDefaultSliceSize, indexing,
                           indexing >= kLeastThreadsWorkingOut, processors > 1};
  return settings;
}

int run_command_line(int argc, char** argv) {
  // Before anything is opened, so that no file takes a standard
  // descriptor's number; and before the banner, so that a closed standard
  // error loses messages, not the run.
  if (!output_prepare_process()) return 1;
  std::string program_name = base_name(argc > 0 && argv[0] ? argv[0] : "");
  progress_message(program_name + " " + kNotice + "\n");
  if (argc != 2) return print_usage(program_name);

  std::string input_path = argv[1];
  InputFile input;
  switch (input_file_open(&input, input_path.c_str(), true)) {
    case InputOpenResult::Opened:
      break;
    case InputOpenResult::CannotOpen:
      return print_usage(program_name);
    case InputOpenResult::NotReadable:
      return fail("cannot read input file.\n");
    case InputOpenResult::NoMemory:
      return fail("cannot allocate memory.\n");
  }

  progress_begin(input.size);
  RunEnd end = run_extraction(&input, input_path, default_scan_settings());
  input_file_close(&input);
  switch (end) {
    case RunEnd::EndOfFile:
      progress_end();
      progress_message("end of file.\n");
      return 0;
    case RunEnd::NoMemory:
      return fail("cannot allocate memory.\n");
    case RunEnd::CannotOpenOutput:
      return fail("cannot open file for output.\n");
    case RunEnd::CannotWriteOutput:
      return fail("cannot write file for output.\n");
    case RunEnd::CannotReadInput:
      return fail("cannot read input file.\n");
  }
  return 1;
}
