// The status line's text: the fields, their units and rounding, and how
// it keeps to the terminal's width.
#include "progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const uint64_t kMiB = 1024 * 1024;
const uint64_t kGiB = 1024 * kMiB;

struct StatusCase {
  uint64_t scanned;
  int64_t size;
  uint64_t outputs;
  double seconds;
  size_t max_length;
  const char* expected;
};

TEST(ProgressStatusText, ShowsHowFarTheRunHasGot) {
  const std::vector<StatusCase> cases = {
      {30 * kGiB, 200 * kGiB, 3, 60, 200,
       "scanned 30.0 GiB of 200 GiB, 15.0%, 512 MiB/s, 3 outputs, 5:40 left"},
      {1 * kGiB, 3 * kGiB, 1, 2, 200,
       "scanned 1.00 GiB of 3.00 GiB, 33.3%, 512 MiB/s, 1 output, 0:04 left"},
      // Two hours to go; rounded down, never ahead of the scan.
      {kGiB / 2, 2 * 3600 * 10 * kMiB + kGiB / 2, 0, 51.2, 200,
       "scanned 512 MiB of 70.8 GiB, 0.7%, 10.0 MiB/s, 0 outputs, "
       "2:00:00 left"},
      {999, 1000, 0, 1.5, 200,
       "scanned 999 B of 1000 B, 99.9%, 666 B/s, 0 outputs, 0:00 left"},
      {1000, 1000, 7, 1.5, 200,
       "scanned 1000 B of 1000 B, 100.0%, 666 B/s, 7 outputs, 0:00 left"},
      // An input that grew: never past 100%.
      {5000, 1000, 7, 2, 200,
       "scanned 1000 B of 1000 B, 100.0%, 500 B/s, 7 outputs, 0:00 left"},
      {1536, 10 * 1024, 2, 1, 200,
       "scanned 1.50 KiB of 10.0 KiB, 15.0%, 1.50 KiB/s, 2 outputs, 0:06 left"},
      // Nothing scanned yet: no rate to tell the time left from.
      {0, 100 * kGiB, 0, 1.2, 200,
       "scanned 0 B of 100 GiB, 0.0%, 0 B/s, 0 outputs"},
      // Size unknown (a device that does not tell): no share, no time left.
      {3 * kGiB, -1, 12, 3, 200, "scanned 3.00 GiB, 1.00 GiB/s, 12 outputs"},
      // A narrow terminal drops whole fields from the end.
      {30 * kGiB, 200 * kGiB, 3, 60, 60,
       "scanned 30.0 GiB of 200 GiB, 15.0%, 512 MiB/s, 3 outputs"},
      {30 * kGiB, 200 * kGiB, 3, 60, 35, "scanned 30.0 GiB of 200 GiB, 15.0%"},
      {30 * kGiB, 200 * kGiB, 3, 60, 28, "scanned 30.0 GiB of 200 GiB"},
      {30 * kGiB, 200 * kGiB, 3, 60, 10, "scanned 30"},
  };
  for (const StatusCase& c : cases) {
    std::string text = progress_status_text(c.scanned, c.size, c.outputs,
                                            c.seconds, c.max_length);
    EXPECT_EQ(text, c.expected) << c.scanned << " of " << c.size;
    EXPECT_LE(text.size(), c.max_length);
  }
}

TEST(ProgressStatusText, HugeInputsKeepTheirUnits) {
  EXPECT_EQ(
      progress_status_text(uint64_t(5) << 40, int64_t(8) << 40, 0, 1000, 200),
      "scanned 5.00 TiB of 8.00 TiB, 62.5%, 5.12 GiB/s, 0 outputs, "
      "10:00 left");
  EXPECT_EQ(progress_status_text(uint64_t(1) << 62, INT64_MAX, 0, 1, 200)
                .substr(0, 35),
            "scanned 4.00 EiB of 8.00 EiB, 50.0%");
}

}  // namespace
