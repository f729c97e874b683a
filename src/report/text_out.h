// Standard output as the report writes it: records appended to a buffer
// that goes out in large writes, and the first failure kept.
#ifndef SMFCARVE_REPORT_TEXT_OUT_H_
#define SMFCARVE_REPORT_TEXT_OUT_H_

#include <charconv>
#include <cstdint>
#include <string>

struct TextOut {
  std::string buffer;
  bool failed;  // a write failed: nothing more is written
  int error;    // its errno
};

/// Bytes gathered before they are written.
const size_t kTextOutBatch = 256 * 1024;

/// Writes out what `out` holds unless a write failed already; false once
/// one has.
bool text_out_flush(TextOut* out);

/// Writes out the buffer once it holds a batch.
inline bool text_out_maybe_flush(TextOut* out) {
  return out->buffer.size() < kTextOutBatch || text_out_flush(out);
}

/// Appends `value` in decimal. Inline: it runs for every number of every
/// record, millions of them in a flood of headers.
inline void text_out_number(std::string* text, int64_t value) {
  char digits[24];
  const std::to_chars_result result =
      std::to_chars(digits, digits + sizeof digits, value);
  text->append(digits, result.ptr);
}

/// Appends `value` in decimal with 6 decimals.
void text_out_seconds(std::string* text, double value);

#endif  // SMFCARVE_REPORT_TEXT_OUT_H_
