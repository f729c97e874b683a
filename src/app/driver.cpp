// The driver: start-up, the scan loop and the run's end.
#include "app/driver.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/process.h"
#include "base/offsets.h"
#include "console/console.h"
#include "input/input_file.h"
#include "output/name.h"
#include "output/publish.h"
#include "output/writer.h"
#include "platform/process.h"
#include "scan/scan.h"
#include "scan/scan_with_less_memory.h"

static const char kNotice[] =
    "- copies every Standard MIDI File found inside a file to its own file";

// What the scan reports to: the writer, and the status line.
struct ExtractionSink {
  OutputWriter* writer;
  uint64_t outputs;
};

static void note_progress(void* context, StreamOffset position) {
  ExtractionSink* sink = static_cast<ExtractionSink*>(context);
  if (!output_writer_note_scan(sink->writer, position)) {
    console_advance(static_cast<uint64_t>(position), sink->outputs);
  }
}

static void hand_over_extent(void* context, StreamOffset start,
                             StreamOffset end) {
  ExtractionSink* sink = static_cast<ExtractionSink*>(context);
  output_writer_put(sink->writer, start, end);
  ++sink->outputs;
  // The status line counts it now, not once the scan enters a further
  // slice: the evaluation may accept many before that.
  note_progress(context, end);
}

// The message of output `number`, as it begins to be written: on the
// thread that writes it, so that it comes among the others in its turn.
static void announce_output(void*, uint64_t number) {
  char announcement[64];
  snprintf(announcement, sizeof announcement, "now output #%" PRIu64 " SMF.\n",
           number);
  console_message(announcement);
}

// The writer on its own thread tells the status line how far it is.
static void note_written(void*, StreamOffset done_to, uint64_t outputs) {
  console_advance(static_cast<uint64_t>(done_to), outputs);
}

RunEnd run_extraction(const InputFile* input, const std::string& input_path,
                      const ScanSettings& settings) {
  // The writer's threads first: their stacks and buffers are mapped while
  // no indexing thread holds the address space, whose faults would hold
  // each mapping up.
  OutputWriter writer;
  const WriterEvents events = {nullptr, announce_output, note_written};
  if (!output_writer_start(&writer, input, input_path, settings.writer_thread,
                           settings.copy_threads, events)) {
    return RunEnd::NoMemory;
  }
  ExtractionSink extraction = {&writer, 0};
  // Only the accepted extents: the scan skips the rejections at its own
  // pace. Once an output has failed nothing after it counts: the scan ends
  // at the next slice, not at the input's end.
  ScanObserver observer = {&extraction, hand_over_extent, nullptr,
                           note_progress,
                           [](void* context) {
                             return output_writer_failed(
                                 static_cast<ExtractionSink*>(context)->writer);
                           },
                           // Long stretches without a header move the
                           // status line on too.
                           [](void*, StreamOffset position) {
                             console_scanned(static_cast<uint64_t>(position));
                           }};
  // A scan that got going is the process's last: no other try follows it.
  ScanEnd scanned =
      scan_input(input, settings.scan, observer, BlocksAtClose::LeaveToExit);
  // The outputs found before the scan ended come first: their failure,
  // if any, is what the run ends with.
  RunEnd written = output_writer_finish(
      &writer, scanned == ScanEnd::NoMemory ? BlocksAtClose::GiveBack
                                            : BlocksAtClose::LeaveToExit);
  if (scanned == ScanEnd::NoMemory) return RunEnd::NoMemory;
  if (written != RunEnd::Complete) return written;
  return scanned == ScanEnd::ReadFailed ? RunEnd::CannotReadInput
                                        : RunEnd::Complete;
}

static int print_usage(const std::string& program_name) {
  console_message("usage : " + program_name + " [input file name]\n");
  return 1;
}

static int fail(const char* message) {
  console_end();
  console_message(message);
  return 1;
}

// Threads filling outputs ahead at most. Creating and filling the 1,200
// outputs of a 1 GiB dump takes one thread longer than the indexing
// threads take over the whole dump; a few keep the writer's turns short,
// and they wait where outputs are rare, as the indexing threads wait where
// tags are.
static const unsigned kMostCopyThreads = 3;

ScanSettings default_scan_settings() {
  // One processor: everything on the main thread. Two: the outputs are
  // written on a thread of their own. More: the rest index slices ahead
  // from the start, sparse tags or dense, and with enough of them they
  // also work out the outcomes; from four on, a few also fill outputs
  // ahead.
  unsigned processors = processors_allowed();
  unsigned copying = processors > 3 ? processors - 3 : 0;
  if (copying > kMostCopyThreads) copying = kMostCopyThreads;
  ScanSettings settings = {default_scan_options(processors, 1), processors > 1,
                           copying};
  return settings;
}

// One run of the extraction, as scan_with_less_memory tries it.
struct ExtractionTry {
  const InputFile* input;
  const std::string* input_path;
  ScanSettings settings;
  RunEnd end;  // of the last try
};

// Runs the extraction with the scan's `options`; `alone`: without the
// writer's threads too (see ScanAttempt).
static bool try_extraction(void* context, const ScanOptions& options,
                           bool alone) {
  ExtractionTry* run = static_cast<ExtractionTry*>(context);
  ScanSettings settings = run->settings;
  settings.scan = options;
  if (alone) {
    settings.writer_thread = false;
    settings.copy_threads = 0;
  }
  run->end = run_extraction(run->input, *run->input_path, settings);
  return run->end == RunEnd::NoMemory;
}

int run_command_line(int argc, char** argv) {
  // Before anything is opened, so that no file takes a standard
  // descriptor's number; and before the banner, so that a closed standard
  // error loses messages, not the run.
  if (!process_prepare()) return 1;
  std::string program_name = base_name(argc > 0 && argv[0] ? argv[0] : "");
  console_message(program_name + " " + kNotice + "\n");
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

  console_begin(input.size);
  // Where memory runs short, on the main thread alone and then with the
  // input read instead of mapped: nothing was written or announced yet.
  ExtractionTry run = {&input, &input_path, default_scan_settings(),
                       RunEnd::Complete};
  scan_with_less_memory(&input, run.settings.scan, run.settings.writer_thread,
                        try_extraction, &run);
  const RunEnd end = run.end;
  input_file_close_at_exit(&input);
  switch (end) {
    case RunEnd::Complete:
      console_end();
      console_message("end of file.\n");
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
