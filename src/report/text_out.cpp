#include "report/text_out.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

void text_out_init(TextOut* out) {
  out->buffer.clear();
  out->failed = false;
  out->error = 0;
  out->waiting_since = 0;
  out->unclocked = 0;
}

// The steady clock in nanoseconds, never 0.
static int64_t clock_now() {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  return now != 0 ? now : 1;
}

bool text_out_flush_when_due(TextOut* out) {
  out->unclocked = 0;
  if (out->buffer.empty()) return !out->failed;
  const int64_t now = clock_now();
  if (out->waiting_since == 0) {
    out->waiting_since = now;
    return !out->failed;
  }
  if (now - out->waiting_since < kTextOutLatencyNanoseconds) {
    return !out->failed;
  }
  return text_out_flush(out);
}

bool text_out_flush(TextOut* out) {
  out->waiting_since = 0;
  out->unclocked = 0;
  if (out->failed) return false;
  if (!out->buffer.empty()) {
    errno = 0;
    const size_t written =
        fwrite(out->buffer.data(), 1, out->buffer.size(), stdout);
    if (written != out->buffer.size() || fflush(stdout) != 0) {
      out->failed = true;
      out->error = errno;
    }
    out->buffer.clear();
  }
  return !out->failed;
}

void text_out_seconds(std::string* text, double value) {
  char digits[40];
  const int length = snprintf(digits, sizeof digits, "%.6f", value);
  if (length > 0) text->append(digits, static_cast<size_t>(length));
}
