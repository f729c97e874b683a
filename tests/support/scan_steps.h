// The scan as the driver runs it (tag stream and evaluation, each call from
// the previous outcome's resume position), without the outputs: for the
// tests that hold it against the plain model.
#ifndef SMFCARVE_TESTS_SUPPORT_SCAN_STEPS_H_
#define SMFCARVE_TESTS_SUPPORT_SCAN_STEPS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "scan/outcome.h"

/// Runs the evaluation over the file at `path`, mapped or read, with slices
/// of `slice_size` bytes indexed by `threads` threads (0: on demand) into
/// slots of `slot_hits` hits (0: the tool's), `impatient` as in
/// TagStreamSettings, until NoCandidate or ReadFailed, the last outcome.
/// Returns false with `*error` set when the input cannot be opened, reading
/// fails or the run does not end within `most_steps` calls.
bool scan_steps(const std::string& path, bool map_input, size_t slice_size,
                unsigned threads, size_t slot_hits, bool impatient,
                size_t most_steps, std::vector<CandidateOutcome>* outcomes,
                std::string* error);

/// One accepted extent, [start, end).
struct Extent {
  StreamOffset start;
  StreamOffset end;
  bool operator==(const Extent& o) const {
    return start == o.start && end == o.end;
  }
};

/// Runs scan_extents over the file at `path` as the tool does, with
/// `threads` indexing threads that work the outcomes out ahead when
/// `work_out_ahead`, into slots of `slot_hits` hits (0: the tool's),
/// `impatient` as in TagStreamSettings, and collects the extents. Returns false
/// with `*error` set when the input cannot be opened or reading fails.
bool scan_extents_of(const std::string& path, bool map_input, size_t slice_size,
                     unsigned threads, bool work_out_ahead, size_t slot_hits,
                     bool impatient, std::vector<Extent>* extents,
                     std::string* error);

/// Runs scan_input over the file at `path` with an observer that wants
/// the rejections too, and collects every outcome told, in order. Returns
/// false with `*error` set when the input cannot be opened or reading
/// fails.
bool scan_outcomes_of(const std::string& path, bool map_input,
                      size_t slice_size, unsigned threads, size_t slot_hits,
                      bool impatient, std::vector<CandidateOutcome>* outcomes,
                      std::string* error);

/// How scan_range_outcomes_of runs the scan.
struct RangeWay {
  bool map_input;
  size_t slice_size;
  unsigned threads;
  bool work_out_ahead;
  size_t slot_hits;  // 0: the tool's
  bool impatient;
  bool rejections;  // the observer wants the rejections too
};

/// Runs scan_input_range over [start, end) of the file at `path` (end -1:
/// to its end) and collects every outcome told, in order (the accepted
/// ones with kind Accepted and resume at their end). Returns false with
/// `*error` set when the input cannot be opened or reading fails.
bool scan_range_outcomes_of(const std::string& path, const RangeWay& way,
                            StreamOffset start, StreamOffset end,
                            std::vector<CandidateOutcome>* outcomes,
                            std::string* error);

#endif  // SMFCARVE_TESTS_SUPPORT_SCAN_STEPS_H_
