#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/input_file.h"
#include "output/name.h"
#include "platform/process.h"
#include "report/byte_window.h"
#include "report/digest.h"
#include "report/file_work.h"
#include "report/merge.h"
#include "report/range.h"
#include "report/record_queue.h"
#include "report/records.h"
#include "report/smf_checks.h"
#include "report/text_out.h"
#include "scan/scan.h"

#ifndef SMFCARVE_VERSION
#define SMFCARVE_VERSION "unknown"
#endif

static const char kProgram[] = "smfcarve-report";

// Threads working on accepted files at most: on the dump six keep up with
// the scan, and each one more adds to the peak memory.
static const unsigned kMostFileWorkers = 6;

static const char kHelp[] =
    "Usage: smfcarve-report [OPTION]... FILE\n"
    "  or:  smfcarve-report --merge REPORT...\n"
    "List every Standard MIDI File header in FILE, in input order, as\n"
    "smfcarve's scan evaluates them: for each accepted file its extent, the\n"
    "number and name smfcarve gives its output, its digests and whether a\n"
    "player can read it; for each rejected header where and why. The last\n"
    "record sums the run up. Nothing but standard output is written.\n"
    "\n"
    "  --format=FORMAT  jsonl: one JSON object per line (the default);\n"
    "                   dfxml: a DFXML document\n"
    "  --hash=LIST      digests of each accepted file, comma-separated:\n"
    "                   sha256 (the default), sha1, md5; or none\n"
    "  --range=START:END  only the headers that begin in bytes [START, END)\n"
    "                   of FILE (either side may be empty)\n"
    "  --shard=K/N      only shard K (0 to N-1) of FILE cut in N equal\n"
    "                   ranges: bytes [K*size/N, (K+1)*size/N)\n"
    "  --merge          put the JSON Lines reports of ranges of one input\n"
    "                   together into the whole input's report\n"
    "  --help           display this help and exit\n"
    "  --version        output version information and exit\n"
    "\n"
    "Exit status: 0 when the report is complete, 1 when it failed (it then\n"
    "has no summary), 2 on a usage error.\n";

// What the run reports with, and what it has counted.
struct ReportRun {
  ReportFormat format;
  std::vector<DigestKind> digest_kinds;
  ByteWindow window;  // for the rejected headers' fields
  RecordQueue* queue;
  TextOut out;
  std::string stem;  // of smfcarve's output names
  uint64_t accepted;
  uint64_t rejected[kRejectReasons];
  bool read_failed;
  bool digest_failed;
  std::string output;  // scratch for each record
};

static int usage_error(const std::string& message) {
  fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
          message.c_str(), kProgram);
  return 2;
}

// Writes one record out, in input order.
static void emit_record(void* context, QueuedRecord* queued) {
  ReportRun* run = static_cast<ReportRun*>(context);
  if (run->out.failed || run->read_failed || run->digest_failed) return;
  if (!queued->accepted) {
    append_rejected(&run->out.buffer, run->format, queued->rejection);
    text_out_maybe_flush(&run->out);
    return;
  }
  const FileResult& result = queued->result;
  if (result.read_failed) {
    run->read_failed = true;
    return;
  }
  if (result.digest_failed) {
    run->digest_failed = true;
    return;
  }
  AcceptedRecord record;
  record.start = queued->start;
  record.end = queued->end;
  record.fields = result.fields;
  record.number = run->accepted++;
  run->output = output_name_for_stem(run->stem, record.number);
  record.output = &run->output;
  record.digest_kinds = &run->digest_kinds;
  record.digests = &result.digests;
  record.checks = &result.checks;
  append_accepted(&run->out.buffer, run->format, record);
  text_out_maybe_flush(&run->out);
}

static void on_accepted(void* context, StreamOffset start, StreamOffset end) {
  ReportRun* run = static_cast<ReportRun*>(context);
  if (run->out.failed || run->read_failed || run->digest_failed) return;
  record_queue_accepted(run->queue, start, end);
}

static void on_rejected(void* context, const CandidateOutcome& outcome) {
  ReportRun* run = static_cast<ReportRun*>(context);
  if (run->out.failed || run->read_failed || run->digest_failed) return;
  QueuedRecord queued;
  queued.accepted = false;
  RejectedRecord& record = queued.rejection;
  record.start = outcome.start;
  if (!read_header_fields(&run->window, outcome.start, &record.fields)) {
    run->read_failed = true;
    return;
  }
  record.reason = outcome.reason;
  record.at = outcome.at;
  record.tracks_found = outcome.tracks_found;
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

// The scan of `range` (end -1: the whole input, through the whole input's
// own path) on `processors` processors.
static ScanEnd scan_report_range(const InputFile* input, unsigned processors,
                                 const ScanRange& range,
                                 const ScanObserver& observer) {
  const ScanOptions options = default_scan_options(processors, 0);
  if (range.end < 0) return scan_input(input, options, observer);
  return scan_input_range(input, options, range, observer);
}

// Once nothing more can be written, the scan need not go on.
static bool report_stopped(void* context) {
  const ReportRun* run = static_cast<const ReportRun*>(context);
  return run->out.failed || run->read_failed || run->digest_failed;
}

// Sets `*kinds` from the --hash list; false when it names no digest.
static bool parse_hash_list(const std::string& list,
                            std::vector<DigestKind>* kinds) {
  kinds->clear();
  if (list == "none") return true;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    const std::string name = list.substr(from, comma - from);
    DigestKind kind;
    if (name == "sha256") {
      kind = DigestKind::Sha256;
    } else if (name == "sha1") {
      kind = DigestKind::Sha1;
    } else if (name == "md5") {
      kind = DigestKind::Md5;
    } else {
      return false;
    }
    bool listed = false;
    for (DigestKind other : *kinds) listed = listed || other == kind;
    if (!listed) kinds->push_back(kind);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

// The value of option `name` at argv[*i] ("--name=value" or "--name
// value"), moving *i past it; false when it has none.
static bool option_value(int argc, char** argv, int* i, const char* name,
                         std::string* value) {
  const std::string word = argv[*i];
  const std::string prefix = std::string(name) + "=";
  if (word.compare(0, prefix.size(), prefix) == 0) {
    *value = word.substr(prefix.size());
    return true;
  }
  if (word != name || *i + 1 >= argc) return false;
  *value = argv[++*i];
  return true;
}

// Takes --range or --shard at argv[*i] into `*request`, moving *i past its
// value; false when argv[*i] is neither. `*problem` is the usage error
// found, or empty.
static bool range_option(int argc, char** argv, int* i, RangeRequest* request,
                         std::string* problem) {
  problem->clear();
  const std::string word = argv[*i];
  const bool shard = word.compare(0, 7, "--shard") == 0 &&
                     (word.size() == 7 || word[7] == '=');
  const bool range = word.compare(0, 7, "--range") == 0 &&
                     (word.size() == 7 || word[7] == '=');
  if (!shard && !range) return false;
  const char* name = shard ? "--shard" : "--range";
  std::string value;
  if (!option_value(argc, argv, i, name, &value)) {
    *problem = std::string("option '") + name + "' requires an argument";
  } else if (request->given) {
    *problem = "only one --range or --shard may be given";
  } else if (shard ? !parse_shard_option(value, request)
                   : !parse_range_option(value, request)) {
    *problem = std::string("invalid ") + name + " '" + value + "' (" +
               (shard ? "K/N, 0 <= K < N" : "START:END, START <= END") + ")";
  }
  return true;
}

static int fail(const std::string& message) {
  fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

int report_command_line(int argc, char** argv) {
  if (!open_standard_descriptors()) return 1;
  // A closed pipe on standard output fails the write instead of ending
  // the process, so that the status tells.
  ignore_write_signals();
  ReportFormat format = ReportFormat::Jsonl;
  std::vector<DigestKind> kinds = {DigestKind::Sha256};
  std::string path;
  bool have_path = false;
  RangeRequest range_request = {};
  bool merge = false;
  std::vector<std::string> paths;
  bool options_end = false;
  std::string command_line = kProgram;
  for (int i = 1; i < argc; ++i) command_line += std::string(" ") + argv[i];
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    std::string value;
    if (options_end || word.size() < 2 || word[0] != '-') {
      paths.push_back(word);
      path = word;
      have_path = true;
    } else if (word == "--") {
      options_end = true;
    } else if (word == "--help") {
      fputs(kHelp, stdout);
      return fflush(stdout) == 0 ? 0 : fail("cannot write standard output");
    } else if (word == "--version") {
      printf("%s (smfcarve) %s\n", kProgram, SMFCARVE_VERSION);
      return fflush(stdout) == 0 ? 0 : fail("cannot write standard output");
    } else if (word.compare(0, 8, "--format") == 0 &&
               (word.size() == 8 || word[8] == '=')) {
      if (!option_value(argc, argv, &i, "--format", &value)) {
        return usage_error("option '--format' requires an argument");
      }
      if (value == "jsonl") {
        format = ReportFormat::Jsonl;
      } else if (value == "dfxml") {
        format = ReportFormat::Dfxml;
      } else {
        return usage_error("invalid format '" + value + "' (jsonl or dfxml)");
      }
    } else if (word.compare(0, 6, "--hash") == 0 &&
               (word.size() == 6 || word[6] == '=')) {
      if (!option_value(argc, argv, &i, "--hash", &value)) {
        return usage_error("option '--hash' requires an argument");
      }
      if (!parse_hash_list(value, &kinds)) {
        return usage_error("invalid digest list '" + value +
                           "' (sha256, sha1, md5, or none)");
      }
    } else if (word == "--merge") {
      merge = true;
    } else if (range_option(argc, argv, &i, &range_request, &value)) {
      if (!value.empty()) return usage_error(value);
    } else {
      return usage_error("unrecognized option '" + word + "'");
    }
  }
  if (merge) {
    if (range_request.given || format != ReportFormat::Jsonl) {
      return usage_error("--merge takes no --range, --shard or --format");
    }
    if (paths.empty()) return usage_error("missing REPORT");
    return merge_reports(paths);
  }
  if (!have_path) return usage_error("missing FILE");
  if (paths.size() > 1) return usage_error("only one FILE may be given");

  InputFile input;
  errno = 0;
  switch (input_file_open(&input, path.c_str(), true)) {
    case InputOpenResult::Opened:
      break;
    case InputOpenResult::CannotOpen:
      return fail("cannot open '" + path +
                  "': " + (errno ? strerror(errno) : "no such file"));
    case InputOpenResult::NotReadable:
      return fail("cannot read '" + path +
                  "': not a regular file or block device");
    case InputOpenResult::NoMemory:
      return fail("cannot allocate memory");
  }
  const auto began = std::chrono::steady_clock::now();
  ReportRun run;
  run.format = format;
  run.digest_kinds = kinds;
  // Threads for the accepted files beside the scan's own.
  const unsigned processors = processors_allowed();
  run.queue = record_queue_start(
      processors > 1 ? std::min(processors - 1, kMostFileWorkers) : 0, &input,
      &run.digest_kinds, emit_record, &run);
  if (!byte_window_open(&run.window, &input, kHeaderWindowSize) || !run.queue) {
    return fail("cannot allocate memory");
  }
  run.out.failed = false;
  run.out.error = 0;
  run.stem = output_stem(path);
  run.accepted = 0;
  for (uint64_t& count : run.rejected) count = 0;
  run.read_failed = false;
  run.digest_failed = false;
  // An input whose size was not known at opening is read to its end
  // first: the DFXML states its size before the records.
  const StreamOffset size =
      input.size >= 0 ? input.size : measured_size(&run.window);
  if (size < 0) return fail("cannot read '" + path + "'");
  if (format == ReportFormat::Dfxml) {
    dfxml_begin(&run.out.buffer, command_line, SMFCARVE_VERSION, path, size);
  }
  const ScanObserver observer = {&run,    on_accepted,    on_rejected,
                                 nullptr, report_stopped, nullptr};
  const ScanRange range = range_request.given
                              ? resolve_range(range_request, size)
                              : ScanRange{0, -1};
  // The scan maps the input where it can; the report's own few reads of
  // it go through the window. Where the room for threads or for the
  // mapping is missing, the scan goes on with less, as smfcarve's does:
  // nothing was told before.
  ScanEnd end = scan_report_range(&input, processors, range, observer);
  if (end == ScanEnd::NoMemory) {
    end = scan_report_range(&input, 1, range, observer);
  }
  if (end == ScanEnd::NoMemory && input.map) {
    input_file_unmap(&input);
    end = scan_report_range(&input, 1, range, observer);
  }
  // The files still being worked on go out before the summary.
  record_queue_finish(run.queue);
  // The files' digests and checks may be read after the scan's last look
  // at the input: changed since it was opened, they may be another file's.
  if (end == ScanEnd::Complete && !input_file_unchanged(&input)) {
    run.read_failed = true;
  }
  input_file_close_at_exit(&input);
  if (end == ScanEnd::NoMemory) return fail("cannot allocate memory");
  if (end == ScanEnd::ReadFailed || run.read_failed) {
    text_out_flush(&run.out);
    return fail("cannot read '" + path + "'");
  }
  if (run.digest_failed) {
    text_out_flush(&run.out);
    return fail("the digest library failed");
  }
  if (!run.out.failed) {
    ReportSummary summary;
    summary.input = &path;
    summary.size = size;
    summary.accepted = run.accepted;
    for (int i = 0; i < kRejectReasons; ++i) {
      summary.rejected[i] = run.rejected[i];
    }
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began)
            .count();
    std::string range_fields;
    summary.range_fields = nullptr;
    if (range_request.given) {
      append_range_fields(&range_fields, range, input_stamp_of(&input));
      summary.range_fields = &range_fields;
    }
    append_summary(&run.out.buffer, format, summary);
  }
  if (!text_out_flush(&run.out)) {
    return fail(std::string("cannot write standard output: ") +
                strerror(run.out.error ? run.out.error : EIO));
  }
  return 0;
}
