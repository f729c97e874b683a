#include "scan_steps.h"

#include "scan/evaluate.h"
#include "input/input_file.h"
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
    if (outcome.kind == CandidateKind::EndOfData) {
      Tag tag;
      if (tag_stream_peek(&tags, &tag) == TagPeek::Failed) {
        *error = "reading failed";
        ok = false;
      }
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

static void keep_scanning(void*, StreamOffset) {}

bool scan_extents_of(const std::string& path, bool map_input, size_t slice_size,
                     unsigned threads, bool work_out_ahead, size_t slot_hits,
                     bool impatient, std::vector<Extent>* extents,
                     std::string* error) {
  extents->clear();
  InputFile input;
  TagStream tags;
  TagStreamSettings settings = {
      slice_size, threads, work_out_ahead ? work_out_slice_outcomes : nullptr,
      slot_hits, impatient};
  if (!open_scan(path, map_input, settings, &input, &tags, error)) {
    return false;
  }
  ExtentSink sink = {extents, collect_extent, keep_scanning};
  ScanEnd end = scan_extents(&tags, sink);
  tag_stream_close(&tags);
  input_file_close(&input);
  if (end != ScanEnd::EndOfData) {
    *error = "reading failed";
    return false;
  }
  return true;
}
