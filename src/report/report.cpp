// smfcarve-report's run: the inputs opened, then each scanned and
// reported on in turn, each record written in input order and its
// summary last; a stop ends it between records.
#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "input/input_file.h"
#include "output/name.h"
#include "output/publish.h"
#include "platform/memory_reserve.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "report/byte_window.h"
#include "report/deferred_text.h"
#include "report/digest.h"
#include "report/extract.h"
#include "report/extract_dir.h"
#include "report/file_work.h"
#include "report/merge.h"
#include "report/options.h"
#include "report/record_format.h"
#include "report/record_queue.h"
#include "report/records_dfxml.h"
#include "report/records_jsonl.h"
#include "report/rejected_codec.h"
#include "report/salvage.h"
#include "report/text_out.h"
#include "scan/scan.h"
#include "scan/scan_with_less_memory.h"

#ifndef SMFCARVE_VERSION
#define SMFCARVE_VERSION "unknown"
#endif

// Threads working on accepted files at most: on the dump six keep up with
// the scan, and each one more adds to the peak memory.
static const unsigned kMostFileWorkers = 6;

// What the run on one input reports with, and what it has counted.
struct ReportRun {
  ReportFormat format;
  std::vector<DigestKind> digest_kinds;
  ByteWindow window;      // for the rejected headers' fields
  bool salvage;           // --salvage
  FileWork salvage_work;  // with it: the salvaged extents' work
  StreamOffset size;      // of the input
  RecordQueue* queue;
  TextOut* out;                // standard output, for every input
  DeferredText rejected_tail;  // DFXML: after the last fileobject, packed
  StreamOffset tail_offset;    // of the last record packed there
  std::string input_field;     // names the input in each record
  std::string stem;            // of smfcarve's output names
  bool extract;
  std::string extract_folder;  // of the extracted files, as records name it
  uint64_t accepted;
  uint64_t rejected[kRejectReasons];
  bool read_failed;
  bool digest_failed;
  bool extract_failed;
  int extract_error;         // its errno
  std::string extract_file;  // the file that could not be written
  std::string output;        // scratch for each record
  std::string file;          // scratch for each record
};

// Tells the usage error `message` on standard error; returns status 2.
static int usage_error(const std::string& message) {
  fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
          kReportProgram, message.c_str(), kReportProgram);
  return 2;
}

// Tells the failure `message` on standard error, below the status line;
// returns status 1.
static int fail(const std::string& message) {
  console_end();
  console_message(std::string(kReportProgram) + ": " + message + "\n");
  return 1;
}

// Once a failure is told, nothing more is written, no later failure is
// told instead, and the scan need not go on.
static bool report_failed(const ReportRun* run) {
  return run->out->failed || run->read_failed || run->digest_failed ||
         run->extract_failed;
}

// The scan ends at its next slice once the run failed or a stop came.
static bool report_stopped(void* context) {
  return report_failed(static_cast<const ReportRun*>(context)) ||
         stop_requested() != 0;
}

// Writes the record of the accepted file `queued`, or notes the failure
// that working on it came to.
static void emit_accepted(ReportRun* run, const QueuedRecord& queued) {
  const FileResult& result = queued.result;
  if (result.read_failed) {
    run->read_failed = true;
    return;
  }
  if (result.digest_failed) {
    run->digest_failed = true;
    return;
  }
  if (result.extract_failed) {
    run->extract_failed = true;
    run->extract_error = result.extract_error;
    run->extract_file =
        extracted_path(run->extract_folder, extracted_name(queued.start));
    return;
  }
  AcceptedRecord record;
  record.start = queued.start;
  record.end = queued.end;
  record.fields = result.fields;
  record.number = run->accepted++;
  run->output = output_name_for_stem(run->stem, record.number);
  record.output = &run->output;
  record.digest_kinds = &run->digest_kinds;
  record.digests = &result.digests;
  record.checks = &result.checks;
  record.input_field = &run->input_field;
  record.file = nullptr;
  if (run->extract) {
    run->file =
        extracted_path(run->extract_folder, extracted_name(queued.start));
    record.file = &run->file;
  }
  append_accepted(&run->out->buffer, run->format, record);
}

// The DFXML's rejected `record`, kept for after the last fileobject; its
// salvaged extent, a fileobject, goes out now among the others. Not
// inlined: emit_record runs for each of a flood's millions of records,
// and grown by this its JSON appends are no longer inlined.
static __attribute__((noinline)) void defer_rejected(
    ReportRun* run, const RejectedRecord& record) {
  if (record.salvage) dfxml_salvaged(&run->out->buffer, record);
  rejected_pack(&run->rejected_tail.held, record, &run->tail_offset);
  deferred_text_maybe_spill(&run->rejected_tail);
}

// Writes one record out, in input order: every record goes through here,
// from the scan or from the queue, and none once the run failed. Those
// still told after a stop came go out: their files are complete.
static void emit_record(void* context, QueuedRecord* queued) {
  ReportRun* run = static_cast<ReportRun*>(context);
  if (report_failed(run)) return;
  if (queued->accepted) {
    emit_accepted(run, *queued);
  } else if (run->format == ReportFormat::Dfxml) {
    defer_rejected(run, queued->rejection);
  } else {
    queued->rejection.input_field = &run->input_field;
    append_rejected(&run->out->buffer, run->format, queued->rejection);
  }
  text_out_maybe_flush(run->out);
}

// Told of an accepted file: queued to be worked on. Once the run stopped,
// what the scan still tells up to its next slice comes to nothing:
// emit_record writes none of it.
static void on_accepted(void* context, StreamOffset start, StreamOffset end) {
  ReportRun* run = static_cast<ReportRun*>(context);
  record_queue_accepted(run->queue, start, end);
}

// With --salvage, the extent a rule gives the rejected `*record`, its
// digests and checks, into record->salvage; false when reading failed.
static bool salvage_rejected(ReportRun* run, RejectedRecord* record) {
  if (!run->salvage || !salvage_applies(record->reason) ||
      !record->fields.has_counts) {
    return true;
  }
  SalvageExtent extent;
  if (!find_salvage(&run->window, record->start, record->fields.tracks,
                    record->reason, record->at, run->size, &extent)) {
    return false;
  }
  if (!extent.found) return true;
  FileResult result;
  work_on_file(&run->salvage_work, run->digest_kinds, record->start, extent.end,
               &result);
  if (result.read_failed) return false;
  if (result.digest_failed) {
    run->digest_failed = true;
    return true;
  }
  auto salvage = std::make_shared<SalvageRecord>();
  salvage->rule = extent.rule;
  salvage->end = extent.end;
  salvage->other_found = extent.other_found;
  salvage->other_end = extent.other_end;
  salvage->digest_kinds = run->digest_kinds;
  salvage->digests = std::move(result.digests);
  salvage->checks = result.checks;
  record->salvage = std::move(salvage);
  return true;
}

// Told of a rejected header: its fields read and counted, its record
// written at once or queued behind the files being worked on.
static void on_rejected(void* context, const CandidateOutcome& outcome) {
  ReportRun* run = static_cast<ReportRun*>(context);
  QueuedRecord queued;
  queued.accepted = false;
  RejectedRecord& record = queued.rejection;
  record.start = outcome.start;
  if (!read_header_fields(&run->window, outcome.start, &record.fields)) {
    // At once, before the records that wait: they are not written then.
    if (!report_failed(run)) run->read_failed = true;
    return;
  }
  record.reason = outcome.reason;
  record.at = outcome.at;
  record.tracks_found = outcome.tracks_found;
  record.input_field = nullptr;  // set as it is written
  if (!salvage_rejected(run, &record)) {
    if (!report_stopped(run)) run->read_failed = true;
    return;
  }
  ++run->rejected[static_cast<int>(outcome.reason)];
  // Straight out when nothing waits before it: floods bring millions.
  if (record_queue_empty(run->queue)) {
    emit_record(run, &queued);
  } else {
    record_queue_rejected(run->queue, record);
  }
}

// The size of an input whose size was not known at opening (an empty
// file, a file of the kernel's), by reading it to its end; -1 when
// reading failed.
static StreamOffset measured_size(ByteWindow* window) {
  StreamOffset size = 0;
  for (;;) {
    const unsigned char* bytes;
    const long long got =
        byte_window_get(window, size, window->capacity, &bytes);
    if (got < 0) return -1;
    size += got;
    if (got < static_cast<long long>(window->capacity)) return size;
  }
}

// Writes `text` to standard output, for --help and --version.
static int write_out(const std::string& text) {
  fputs(text.c_str(), stdout);
  return fflush(stdout) == 0 ? 0 : fail("cannot write standard output");
}

// Opens the input at `path`; the exit status of the failure where it
// cannot be, else -1.
static int open_input(const std::string& path, InputFile* input) {
  errno = 0;
  switch (input_file_open(input, path.c_str(), true)) {
    case InputOpenResult::Opened:
      return -1;
    case InputOpenResult::CannotOpen:
      return fail("cannot open '" + path +
                  "': " + (errno ? strerror(errno) : "no such file"));
    case InputOpenResult::NotReadable:
      return fail("cannot read '" + path +
                  "': not a regular file or block device");
    case InputOpenResult::NoMemory:
      break;
  }
  return fail("cannot allocate memory");
}

// Sets `*run` up to report on `input`, named `path`, as `options` ask,
// writing to `out`, the queue's threads started; false when the memory
// for it cannot be had.
static bool start_run(ReportRun* run, const ReportOptions& options,
                      const std::string& path, const InputFile* input,
                      TextOut* out) {
  run->format = options.format;
  run->digest_kinds = options.digest_kinds;
  run->out = out;
  deferred_text_start(&run->rejected_tail);
  run->tail_offset = 0;
  run->input_field = jsonl_input_field(path);
  run->stem = output_stem(path);
  run->extract = options.extract;
  run->accepted = 0;
  for (uint64_t& count : run->rejected) count = 0;
  run->read_failed = false;
  run->digest_failed = false;
  run->extract_failed = false;
  run->extract_error = 0;
  // Threads for the accepted files beside the scan's own.
  const unsigned processors = processors_allowed();
  run->queue = record_queue_start(
      processors > 1 ? std::min(processors - 1, kMostFileWorkers) : 0, input,
      &run->digest_kinds, options.extract, emit_record, run);
  const bool window = byte_window_open(&run->window, input, kHeaderWindowSize);
  run->salvage = options.salvage;
  const bool salvage_window =
      !run->salvage ||
      byte_window_open(&run->salvage_work.window, input, kFileWindowSize);
  return window && salvage_window && run->queue;
}

// What a try of the scan tells to.
struct ReportScan {
  const InputFile* input;
  const ScanRange* range;  // null: the whole input, by the whole run's path
  ScanObserver observer;
  ScanEnd end;  // of the last try
};

// Runs the scan with `options` (see ScanAttempt): the queue's threads stay
// as they are.
static bool try_scan(void* context, const ScanOptions& options, bool) {
  ReportScan* scan = static_cast<ReportScan*>(context);
  scan->end = scan->range ? scan_input_range(scan->input, options, *scan->range,
                                             scan->observer)
                          : scan_input(scan->input, options, scan->observer);
  return scan->end == ScanEnd::NoMemory;
}

// The scan got to `position`, or read up to it across a stretch without
// a header: what waits goes out, however little, and the status line
// moves on.
static void on_moved_on(void* context, StreamOffset position) {
  ReportRun* run = static_cast<ReportRun*>(context);
  record_queue_emit_done(run->queue);
  if (!report_failed(run)) text_out_flush(run->out);
  console_advance(static_cast<uint64_t>(position), run->accepted);
}

// Scans `input` (only `range` of it, unless null), each outcome told to
// `run`. The scan maps the input where
// it can; the report's own few reads of it go through the window. Where
// the room for threads or for the mapping is missing, the scan goes on
// with less, as smfcarve's does: nothing was told before.
static ScanEnd scan_for_report(InputFile* input, const ScanRange* range,
                               ReportRun* run) {
  ReportScan scan = {
      input,
      range,
      {run, on_accepted, on_rejected, on_moved_on, report_stopped, on_moved_on},
      ScanEnd::Complete};
  scan_with_less_memory(input, default_scan_options(processors_allowed(), 0),
                        false, try_scan, &scan);
  return scan.end;
}

// Writes the DFXML elements of the rejected records packed in
// [bytes, bytes + length) to the output; returns the bytes used.
static size_t write_rejected_tail(void* context, const unsigned char* bytes,
                                  size_t length) {
  ReportRun* run = static_cast<ReportRun*>(context);
  const unsigned char* at = bytes;
  RejectedRecord record;
  while (rejected_unpack(&at, bytes + length, &record, &run->tail_offset)) {
    dfxml_rejected(&run->out->buffer, record);
    text_out_maybe_flush(run->out);
  }
  return static_cast<size_t>(at - bytes);
}

// Writes what is still buffered, unless a write failed, and ends the
// process as the stop request asked, every record written whole.
[[noreturn]] static void end_on_stop(TextOut* out) {
  text_out_flush(out);
  end_as_stop_requested(stop_requested());
}

// Writes the summary of the run over `size` bytes of `path` (over the
// range `range` tells of, unless null), begun at `began`, unless a write
// failed; then the last of the text. Returns the exit status.
static int finish_report(ReportRun* run, const std::string& path,
                         StreamOffset size, const RangeSummary* range,
                         std::chrono::steady_clock::time_point began) {
  run->tail_offset = 0;
  if (!deferred_text_drain(&run->rejected_tail, write_rejected_tail, run)) {
    return fail("cannot keep the rejected records: temporary file failed");
  }
  if (!run->out->failed) {
    ReportSummary summary;
    summary.input = &path;
    summary.size = size;
    summary.range = range;
    summary.accepted = run->accepted;
    for (int i = 0; i < kRejectReasons; ++i) {
      summary.rejected[i] = run->rejected[i];
    }
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began)
            .count();
    append_summary(&run->out->buffer, run->format, summary);
  }
  if (!text_out_flush(run->out)) {
    return fail(std::string("cannot write standard output: ") +
                strerror(run->out->error ? run->out->error : EIO));
  }
  return 0;
}

// The failure the run over `path` ended in, told; or 0 when it has none.
static int run_failure(ReportRun* run, const std::string& path, ScanEnd end) {
  if (end == ScanEnd::NoMemory) return fail("cannot allocate memory");
  if (end == ScanEnd::ReadFailed || run->read_failed) {
    text_out_flush(run->out);
    return fail("cannot read '" + path + "'");
  }
  if (run->digest_failed) {
    text_out_flush(run->out);
    return fail("the digest library failed");
  }
  if (run->extract_failed) {
    text_out_flush(run->out);
    return fail("cannot write '" + run->extract_file +
                "': " + strerror(run->extract_error));
  }
  return 0;
}

// The report on the input at `index` of `options`, opened as `*input`
// (closed here), written to `out`; the extracted files go into the
// current directory, named in the records as in `extract_folder`.
// Returns the exit status; a stop ends the process here.
static int report_on_input(const ReportOptions& options, size_t index,
                           InputFile* input, TextOut* out,
                           const std::string& extract_folder) {
  const std::string& path = options.paths[index];
  const auto began = std::chrono::steady_clock::now();
  ReportRun run;
  run.extract_folder = extract_folder;
  if (!start_run(&run, options, path, input, out)) {
    return fail("cannot allocate memory");
  }
  // An input whose size was not known at opening is read to its end
  // first: the DFXML states its size before the records.
  const StreamOffset size =
      input->size >= 0 ? input->size : measured_size(&run.window);
  if (size < 0) return fail("cannot read '" + path + "'");
  run.size = size;
  console_begin(size);
  if (run.format == ReportFormat::Dfxml) {
    dfxml_begin(&out->buffer, options.command_line, SMFCARVE_VERSION, path,
                size);
  }
  RangeSummary range = {};
  if (options.range.given) {
    range.range = resolve_range(options.range, size);
    range.stamp = input_stamp_of(input);
  }
  const RangeSummary* range_summary = options.range.given ? &range : nullptr;
  const ScanEnd end =
      scan_for_report(input, range_summary ? &range.range : nullptr, &run);
  // The files still being worked on go out before the summary.
  record_queue_finish(run.queue);
  // The files' digests and checks may be read after the scan's last look
  // at the input: changed since it was opened, they may be another file's.
  if (end == ScanEnd::Complete && !input_file_unchanged(input)) {
    run.read_failed = true;
  }
  input_file_close_at_exit(input);
  if (end != ScanEnd::Complete || run.read_failed || run.digest_failed) {
    deferred_text_close(&run.rejected_tail);
  }
  const int failure = run_failure(&run, path, end);
  if (failure != 0) return failure;
  // Stopped, the input's report is incomplete: no summary.
  if (stop_requested() != 0) end_on_stop(out);
  console_end();
  return finish_report(&run, path, size, range_summary, began);
}

// What a stop removes before the process ends: the temporary file of
// each extracted file being written, then the status line. Async-signal-
// safe.
static void clean_up_on_stop() {
  output_clean_up_on_stop();
  console_blank_on_stop();
}

// The report on the inputs `options` name; returns the exit status. Every
// input is opened, and the directory of the extracted files made ready,
// before anything is written.
static int run_report(const ReportOptions& options) {
  std::vector<InputFile> inputs(options.paths.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const int not_opened = open_input(options.paths[i], &inputs[i]);
    if (not_opened >= 0) return not_opened;
  }
  ExtractDir dir = {options.extract_dir, "", inputs.size()};
  std::string message;
  if (options.extract && !extract_dir_prepare(&dir, &message)) {
    return fail(message);
  }
  output_prepare_temporary_names();
  on_stop_request_deferred(clean_up_on_stop);
  TextOut out;
  text_out_init(&out);
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (stop_requested() != 0) end_on_stop(&out);
    std::string folder;
    if (options.extract &&
        !extract_dir_enter_input(dir, i, &folder, &message)) {
      text_out_flush(&out);
      return fail(message);
    }
    const int status = report_on_input(options, i, &inputs[i], &out, folder);
    if (status != 0) return status;
  }
  return 0;
}

// The end of a run that lacks memory: its message, status 1 (see
// hold_memory_reserve).
static void report_out_of_memory() {
  static const char kMessage[] = "smfcarve-report: cannot allocate memory\n";
  write_standard_error(kMessage, sizeof kMessage - 1);
}

int report_command_line(int argc, char** argv) {
  // Records written to a closed standard output would land on the null
  // device, or on whatever the run opens next: a failed write.
  const bool output_open = descriptor_is_open(1);
  if (!open_standard_descriptors()) return 1;
  // A closed pipe on standard output fails the write instead of ending
  // the process, so that the status tells.
  ignore_write_signals();
  hold_memory_reserve(report_out_of_memory);
  const ReportOptions options = parse_report_options(argc, argv);
  if (!output_open && options.action != ReportAction::UsageError) {
    return fail(std::string("cannot write standard output: ") +
                strerror(EBADF));
  }
  switch (options.action) {
    case ReportAction::Help:
      return write_out(report_help());
    case ReportAction::Version:
      return write_out(std::string(kReportProgram) + " (smfcarve) " +
                       SMFCARVE_VERSION + "\n");
    case ReportAction::UsageError:
      return usage_error(options.usage_error);
    case ReportAction::Merge:
      return merge_reports(options.paths);
    case ReportAction::Run:
      break;
  }
  return run_report(options);
}
