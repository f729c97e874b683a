#include "report/text_out.h"

#include <cerrno>
#include <cstdio>

bool text_out_flush(TextOut* out) {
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
