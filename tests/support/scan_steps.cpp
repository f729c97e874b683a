#include "scan_steps.h"

#include "input/input_file.h"
#include "scan/evaluate.h"
#include "scan/scan.h"
#include "scan/tag_stream.h"

// Opens the file at `path`, mapped or read, and a tag stream over it.
// Returns false with `*error` set, nothing left open, when either fails.
static bool open_scan(const std::string& path, bool map_input,
                      const TagStreamSettings& settings, InputFile* input,
                      TagStream* tags, std::string* error) {
  if (input_file_open(input, path.c_str(), map_input) !=
      InputOpenResult::Opened) {
    *error = "input_file_open failed";
    return false;
  }
  if (!tag_stream_open(tags, input, settings)) {
    input_file_close(input);
    *error = "tag_stream_open failed";
    return false;
  }
  return true;
}

bool scan_steps(const std::string& path, bool map_input, size_t slice_size,
                unsigned threads, size_t slot_hits, bool impatient,
                size_t most_steps, std::vector<CandidateOutcome>* outcomes,
                std::string* error) {
  outcomes->clear();
  InputFile input;
  TagStream tags;
  TagStreamSettings settings = {slice_size, threads, nullptr, slot_hits,
                                impatient};
  if (!open_scan(path, map_input, settings, &input, &tags, error)) {
    return false;
  }
  bool ok = true;
  StreamOffset position = 0;
  for (size_t steps = 0;; ++steps) {
    if (steps > most_steps) {
      *error = "the scan does not end";
      ok = false;
      break;
    }
    CandidateOutcome outcome = evaluate_candidate(&tags, position);
    outcomes->push_back(outcome);
    if (outcome.kind == CandidateKind::ReadFailed) {
      *error = "reading failed";
      ok = false;
    }
    if (outcome.kind != CandidateKind::Accepted &&
        outcome.kind != CandidateKind::Rejected) {
      break;
    }
    position = outcome.resume;
  }
  tag_stream_close(&tags);
  input_file_close(&input);
  return ok;
}

static void collect_extent(void* context, StreamOffset start,
                           StreamOffset end) {
  static_cast<std::vector<Extent>*>(context)->push_back(Extent{start, end});
}

// Opens the file at `path` and runs scan_input over it with `observer`.
static bool run_scan(const std::string& path, bool map_input,
                     const ScanOptions& options, const ScanObserver& observer,
                     std::string* error) {
  InputFile input;
  if (input_file_open(&input, path.c_str(), map_input) !=
      InputOpenResult::Opened) {
    *error = "input_file_open failed";
    return false;
  }
  ScanEnd end = scan_input(&input, options, observer);
  input_file_close(&input);
  if (end != ScanEnd::Complete) {
    *error = end == ScanEnd::NoMemory ? "no memory" : "reading failed";
    return false;
  }
  return true;
}

bool scan_extents_of(const std::string& path, bool map_input, size_t slice_size,
                     unsigned threads, bool work_out_ahead, size_t slot_hits,
                     bool impatient, std::vector<Extent>* extents,
                     std::string* error) {
  extents->clear();
  ScanOptions options = {slice_size, threads, work_out_ahead, slot_hits,
                         impatient};
  ScanObserver observer = {extents, collect_extent,
                           nullptr, [](void*, StreamOffset) {},
                           nullptr, nullptr};
  return run_scan(path, map_input, options, observer, error);
}

bool scan_outcomes_of(const std::string& path, bool map_input,
                      size_t slice_size, unsigned threads, size_t slot_hits,
                      bool impatient, std::vector<CandidateOutcome>* outcomes,
                      std::string* error) {
  outcomes->clear();
  // Working out ahead asked for: the scan must leave it for rejections.
  ScanOptions options = {slice_size, threads, true, slot_hits, impatient};
  ScanObserver observer = {
      outcomes,
      [](void* context, StreamOffset start, StreamOffset end) {
        CandidateOutcome outcome = {CandidateKind::Accepted, start, end, end, 0,
                                    RejectReason::Header,    0};
        static_cast<std::vector<CandidateOutcome>*>(context)->push_back(
            outcome);
      },
      [](void* context, const CandidateOutcome& outcome) {
        static_cast<std::vector<CandidateOutcome>*>(context)->push_back(
            outcome);
      },
      nullptr,
      nullptr,
      nullptr};
  return run_scan(path, map_input, options, observer, error);
}

static void collect_accepted(void* context, StreamOffset start,
                             StreamOffset end) {
  CandidateOutcome outcome = {CandidateKind::Accepted, start, end, end, 0,
                              RejectReason::Header,    0};
  static_cast<std::vector<CandidateOutcome>*>(context)->push_back(outcome);
}

static void collect_rejected(void* context, const CandidateOutcome& outcome) {
  static_cast<std::vector<CandidateOutcome>*>(context)->push_back(outcome);
}

bool scan_range_outcomes_of(const std::string& path, const RangeWay& way,
                            StreamOffset start, StreamOffset end,
                            std::vector<CandidateOutcome>* outcomes,
                            std::string* error) {
  outcomes->clear();
  InputFile input;
  if (input_file_open(&input, path.c_str(), way.map_input) !=
      InputOpenResult::Opened) {
    *error = "input_file_open failed";
    return false;
  }
  ScanOptions options = {way.slice_size, way.threads, way.work_out_ahead,
                         way.slot_hits, way.impatient};
  ScanObserver observer = {
      outcomes, collect_accepted, way.rejections ? collect_rejected : nullptr,
      nullptr,  nullptr,          nullptr};
  ScanRange range = {start, end};
  ScanEnd scan_end = scan_input_range(&input, options, range, observer);
  input_file_close(&input);
  if (scan_end != ScanEnd::Complete) {
    *error = scan_end == ScanEnd::NoMemory ? "no memory" : "reading failed";
    return false;
  }
  return true;
}
