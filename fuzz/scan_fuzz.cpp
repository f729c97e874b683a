// libFuzzer target: scans arbitrary bytes through the tool's own tag
// stream and evaluation, exactly as the driver does, and aborts when a
// step disagrees with the plain model or breaks an invariant of the scan.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reference_model.h"
#include "scan/evaluate.h"
#include "scan/outcome.h"
#include "scan/tag_stream.h"
#include "scan_steps.h"

namespace {

// One scratch file for the whole process, rewritten for every input.
std::string scratch_path;
int scratch_fd = -1;

void remove_scratch() {
  if (!scratch_path.empty()) unlink(scratch_path.c_str());
}

void fail(const char* what, size_t slice_size, size_t step) {
  fprintf(stderr, "scan_fuzz: %s (slice %zu, step %zu)\n", what, slice_size,
          step);
  abort();
}

void write_scratch(const uint8_t* data, size_t size) {
  if (scratch_fd < 0) {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/scan_fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    scratch_fd = mkstemp(name.data());
    if (scratch_fd < 0) {
      perror("mkstemp");
      abort();
    }
    scratch_path = name.data();
    atexit(remove_scratch);
  }
  if (ftruncate(scratch_fd, 0) != 0) abort();
  size_t done = 0;
  while (done < size) {
    ssize_t wrote =
        pwrite(scratch_fd, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) abort();
    done += static_cast<size_t>(wrote);
  }
}

// Scans the scratch file, mapped or read, with slices of `slice_size` bytes
// and `threads` threads whose slots hold `slot_hits` hits (0: the tool's),
// for an evaluation that waits for none of them if `impatient`, and checks
// every step.
void scan_and_check(const uint8_t* data, size_t size, bool map_input,
                    size_t slice_size, unsigned threads, size_t slot_hits,
                    bool impatient, const std::vector<ModelStep>& expected) {
  std::vector<CandidateOutcome> outcomes;
  std::string error;
  if (!scan_steps(scratch_path, map_input, slice_size, threads, slot_hits,
                  impatient, size + 2, &outcomes, &error)) {
    fprintf(stderr, "scan_fuzz: %s\n", error.c_str());
    fail("the scan failed", slice_size, outcomes.size());
  }
  StreamOffset position = 0;  // where the next evaluation scans from
  StreamOffset previous_end = 0;
  const StreamOffset input_size = static_cast<StreamOffset>(size);
  for (size_t step = 0; step < outcomes.size(); ++step) {
    const CandidateOutcome& outcome = outcomes[step];
    ModelStep actual{ModelKind::EndOfData, 0, 0, 0, ModelReason::None, 0, 0};
    if (outcome.kind == CandidateKind::Rejected) {
      if (outcome.resume <= position)
        fail("rejection did not move on", slice_size, step);
      // The model's reasons follow None in the same order.
      actual = ModelStep{
          ModelKind::Rejected,
          outcome.resume,
          outcome.start,
          0,
          static_cast<ModelReason>(static_cast<int>(outcome.reason) + 1),
          outcome.at == kNotFound ? input_size : outcome.at,
          outcome.reason == RejectReason::MissingTrack ? outcome.tracks_found
                                                       : 0};
      position = outcome.resume;
    } else if (outcome.kind == CandidateKind::Accepted) {
      StreamOffset start = outcome.start;
      StreamOffset end = outcome.end;
      if (start < position || start < previous_end) {
        fail("extent out of order or overlapping", slice_size, step);
      }
      if (end > input_size || start + 7 > end || outcome.resume != end) {
        fail("extent outside the input", slice_size, step);
      }
      if (memcmp(data + start, "MThd", 4) != 0) {
        fail("extent does not start with MThd", slice_size, step);
      }
      if (memcmp(data + end - 3, "\xFF\x2F\x00", 3) != 0) {
        fail("extent does not end with FF 2F 00", slice_size, step);
      }
      actual = ModelStep{ModelKind::Accepted, end, start, end,
                         ModelReason::None,   0,   0};
      position = end;
      previous_end = end;
    }
    if (step >= expected.size() || actual != expected[step]) {
      fprintf(stderr, "scan_fuzz: model %s, real %s\n",
              step < expected.size() ? describe_step(expected[step]).c_str()
                                     : "(none)",
              describe_step(actual).c_str());
      fail("real scan differs from the model", slice_size, step);
    }
  }
  if (outcomes.size() != expected.size()) {
    fail("real scan has a different number of steps", slice_size,
         outcomes.size());
  }
}

// Runs the tool's scan with indexing threads that work the outcomes out
// ahead, their slots of `slot_hits` hits (0: the tool's), for an
// evaluation that waits for none of them if `impatient`, and checks that
// it finds the model's extents.
void extents_and_check(size_t slice_size, size_t slot_hits, bool impatient,
                       const std::vector<ModelStep>& expected) {
  std::vector<Extent> extents;
  std::string error;
  if (!scan_extents_of(scratch_path, true, slice_size, 3, true, slot_hits,
                       impatient, &extents, &error)) {
    fprintf(stderr, "scan_fuzz: %s\n", error.c_str());
    fail("the scan with outcomes worked out ahead failed", slice_size, 0);
  }
  size_t found = 0;
  for (const ModelStep& step : expected) {
    if (step.kind != ModelKind::Accepted) continue;
    if (found >= extents.size() || extents[found].start != step.start ||
        extents[found].end != step.end) {
      fail("outcomes worked out ahead differ from the model", slice_size,
           found);
    }
    ++found;
  }
  if (found != extents.size()) {
    fail("outcomes worked out ahead add extents", slice_size, found);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_scratch(data, size);
  std::vector<ModelStep> expected =
      model_scan(std::vector<unsigned char>(data, data + size));
  // Tiny slices put tags across slice edges at every offset; threads
  // index them ahead of the evaluation.
  size_t small_slice = 1 + (size > 0 ? data[0] % 32 : 0);
  // Slots with room for a few hits end the threads' slices early.
  size_t slot_hits = 1 + (size > 2 ? data[2] % 8 : 0);
  // An impatient evaluation indexes every slice not indexed yet itself.
  const bool impatient = size > 3 && data[3] % 2 == 0;
  scan_and_check(data, size, false, small_slice, 0, 0, false, expected);
  scan_and_check(data, size, true, small_slice, 2, 0, impatient, expected);
  scan_and_check(data, size, false, 4 * small_slice, 3, slot_hits, false,
                 expected);
  scan_and_check(data, size, true, kDefaultSliceSize, 0, 0, false, expected);
  extents_and_check(4 + small_slice, 0, false, expected);
  // Slices of hundreds of headers, where runs from the later ways in are
  // cut short.
  extents_and_check(256 + (size > 1 ? data[1] : 0) * 16, 0, impatient,
                    expected);
  extents_and_check(64 + small_slice, slot_hits, false, expected);
  return 0;
}
