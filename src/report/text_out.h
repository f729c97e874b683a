// Standard output as the report writes it: records appended to a buffer
// that goes out in large writes, yet never holds a record much longer
// than kTextOutLatency, and the first failure kept.
#ifndef SMFCARVE_REPORT_TEXT_OUT_H_
#define SMFCARVE_REPORT_TEXT_OUT_H_

#include <charconv>
#include <cstdint>
#include <string>

struct TextOut {
  std::string buffer;
  bool failed;  // a write failed: nothing more is written
  int error;    // its errno
  // Since when the buffer has held what is not written (steady clock,
  // nanoseconds), 0 while it holds nothing known to wait; and the
  // records appended since the clock was last read.
  int64_t waiting_since;
  unsigned unclocked;
};

/// Bytes gathered before they are written.
const size_t kTextOutBatch = 256 * 1024;

/// How long a record may wait in the buffer, about.
const int64_t kTextOutLatencyNanoseconds = 200 * 1000 * 1000;

/// Records appended between two reads of the clock: reading it for each of
/// a flood's millions of records would cost more than writing them.
const unsigned kRecordsPerClockRead = 2048;

/// Sets `out` up empty, with no failure.
void text_out_init(TextOut* out);

/// Writes out what `out` holds unless a write failed already; false once
/// one has.
bool text_out_flush(TextOut* out);

/// Writes out the buffer when what it holds has waited kTextOutLatency;
/// reads the clock. For the records' writer now and then, and for the scan
/// as it moves on.
bool text_out_flush_when_due(TextOut* out);

/// After each record appended: writes out the buffer once it holds a
/// batch, or now and then once its oldest record has waited too long.
inline bool text_out_maybe_flush(TextOut* out) {
  if (out->buffer.size() >= kTextOutBatch) return text_out_flush(out);
  if (++out->unclocked < kRecordsPerClockRead && out->waiting_since != 0) {
    return true;
  }
  return text_out_flush_when_due(out);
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
