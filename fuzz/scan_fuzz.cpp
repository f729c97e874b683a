// libFuzzer target: scans arbitrary bytes through the tool's own input
// layer and evaluation, exactly as the driver does, and aborts when a
// step disagrees with the plain model or breaks an invariant of the scan.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "candidate.h"
#include "common.h"
#include "input_stream.h"
#include "reference_model.h"

namespace {

// One scratch file for the whole process, rewritten for every input.
std::string scratch_path;
int scratch_fd = -1;

void remove_scratch() {
  if (!scratch_path.empty()) unlink(scratch_path.c_str());
}

void fail(const char* what, size_t window_size, size_t step) {
  fprintf(stderr, "scan_fuzz: %s (window %zu, step %zu)\n", what, window_size,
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

// Scans the scratch file with a window of `window_size` bytes and checks
// every step as it comes.
void scan_and_check(const uint8_t* data, size_t size, size_t window_size,
                    const std::vector<ModelStep>& expected) {
  InputStream input;
  if (input_open(&input, scratch_path.c_str(), window_size) !=
      InputOpenResult::Opened) {
    fail("input_open failed", window_size, 0);
  }
  unsigned char buffer[kCopyBlockSize];
  StreamOffset position = 0;  // where the next evaluation scans from
  StreamOffset previous_end = 0;
  const StreamOffset input_size = static_cast<StreamOffset>(size);
  for (size_t step = 0;; ++step) {
    if (step > size + 2) fail("scan does not end", window_size, step);
    CandidateOutcome outcome = evaluate_candidate(&input, buffer);
    if (input_failed(&input)) fail("stream failed", window_size, step);
    ModelStep actual{ModelKind::EndOfData, 0, 0, 0};
    if (outcome.kind == CandidateKind::Rejected) {
      StreamOffset resume = input_tell(&input);
      if (resume <= position)
        fail("rejection did not move on", window_size, step);
      actual = ModelStep{ModelKind::Rejected, resume, 0, 0};
      position = resume;
    } else if (outcome.kind == CandidateKind::Accepted) {
      StreamOffset start = outcome.start;
      StreamOffset end = outcome.end;
      if (start < position || start < previous_end) {
        fail("extent out of order or overlapping", window_size, step);
      }
      if (end > input_size || start + 7 > end) {
        fail("extent outside the input", window_size, step);
      }
      if (memcmp(data + start, "MThd", 4) != 0) {
        fail("extent does not start with MThd", window_size, step);
      }
      if (memcmp(data + end - 3, "\xFF\x2F\x00", 3) != 0) {
        fail("extent does not end with FF 2F 00", window_size, step);
      }
      // The copy leaves the position at the end of the extent.
      if (!input_seek(&input, end)) fail("seek failed", window_size, step);
      actual = ModelStep{ModelKind::Accepted, end, start, end};
      position = end;
      previous_end = end;
    }
    if (step >= expected.size() || actual != expected[step]) {
      fprintf(stderr, "scan_fuzz: model %s, real %s\n",
              step < expected.size() ? describe_step(expected[step]).c_str()
                                     : "(none)",
              describe_step(actual).c_str());
      fail("real scan differs from the model", window_size, step);
    }
    if (outcome.kind == CandidateKind::EndOfData) break;
  }
  input_close(&input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_scratch(data, size);
  std::vector<ModelStep> expected =
      model_scan(std::vector<unsigned char>(data, data + size));
  // A tiny window puts tags across window edges at every offset.
  size_t small_window = 4 + (size > 0 ? data[0] % 29 : 0);
  scan_and_check(data, size, small_window, expected);
  scan_and_check(data, size, kDefaultWindowSize, expected);
  return 0;
}
