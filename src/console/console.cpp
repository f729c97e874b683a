// Messages and the terminal's status line.
#include "console/console.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/terminal.h"

namespace {

typedef std::chrono::steady_clock Clock;

// No status line before the run has lasted this long, and no redraw
// sooner than this after the last one.
const int64_t kFirstDrawNanoseconds = 1000 * 1000 * 1000;
const int64_t kRedrawNanoseconds = 250 * 1000 * 1000;

// Most columns blanked out when a signal stops the process.
const size_t kMaxStopBlankWidth = 1024;

// The state of the one status line of the process, shared by the scan
// (console_advance, console_scanned) and the writer (console_message)
// under `lock`. The stop handler takes no lock: what it needs is the one
// atomic it reads, and it writes its blanks over whatever is on screen.
struct StatusLine {
  Mutex lock;
  bool active GUARDED_BY(lock) = false;    // stderr is a terminal, not ended
  int64_t next_draw GUARDED_BY(lock) = 0;  // nanoseconds since `start`
  uint64_t outputs GUARDED_BY(lock) = 0;   // as last told by the scan
  Clock::time_point start GUARDED_BY(lock);
  int64_t input_size GUARDED_BY(lock) = -1;
  size_t max_length GUARDED_BY(lock) = 0;    // columns the line may take
  size_t shown_length GUARDED_BY(lock) = 0;  // characters on screen; 0: none
  // Columns to blank out when the process is stopped by a signal: the
  // width the line may take (the terminal echoes ^C after it), 0 when no
  // line is shown.
  std::atomic<size_t> stop_blank_width{0};
  // `active` as last set, read without the lock: in most runs no line is
  // drawn, and the scan and the writer would contend for the lock for
  // nothing on every output.
  std::atomic<bool> drawn{false};
};

static_assert(std::atomic<size_t>::is_always_lock_free,
              "the signal handler reads the width without a lock");

StatusLine status_line;

int64_t nanoseconds_since_start() REQUIRES(status_line.lock) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() -
                                                              status_line.start)
      .count();
}

// Appends what blanks out the status line on screen and puts the cursor
// back at the start of its row: plain carriage returns and spaces, which
// every terminal and console understands.
void append_blanking(std::string* out) REQUIRES(status_line.lock) {
  if (status_line.shown_length == 0) return;
  out->push_back('\r');
  out->append(status_line.shown_length, ' ');
  out->push_back('\r');
  status_line.shown_length = 0;
  status_line.stop_blank_width.store(0, std::memory_order_relaxed);
}

// Returns `bytes` in binary units with three significant digits.
std::string format_bytes(uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB",
                                       "TiB", "PiB", "EiB"};
  char text[32];
  if (bytes < 1024) {
    snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    return text;
  }
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 5) {
    value /= 1024;
    ++unit;
  }
  // Shown rounded down, so that the line never claims more than was
  // scanned; the small allowance keeps 5.12 from coming out as 5.11.
  value += value * 1e-9;
  if (value < 10) {
    snprintf(text, sizeof text, "%.2f %s",
             static_cast<double>(static_cast<int64_t>(value * 100)) / 100,
             kUnits[unit]);
  } else if (value < 100) {
    snprintf(text, sizeof text, "%.1f %s",
             static_cast<double>(static_cast<int64_t>(value * 10)) / 10,
             kUnits[unit]);
  } else {
    snprintf(text, sizeof text, "%d %s", static_cast<int>(value), kUnits[unit]);
  }
  return text;
}

// Returns `seconds` as m:ss, or h:mm:ss from an hour on.
std::string format_duration(double seconds) {
  uint64_t whole = seconds > 0 ? static_cast<uint64_t>(seconds + 0.5) : 0;
  char text[48];
  if (whole >= 3600) {
    snprintf(text, sizeof text, "%" PRIu64 ":%02u:%02u", whole / 3600,
             static_cast<unsigned>(whole / 60 % 60),
             static_cast<unsigned>(whole % 60));
  } else {
    snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(whole / 60),
             static_cast<unsigned>(whole % 60));
  }
  return text;
}

}  // namespace

std::string console_status_text(uint64_t bytes_scanned, int64_t input_size,
                                uint64_t outputs, double seconds,
                                size_t max_length) {
  const bool size_known = input_size >= 0;
  const uint64_t size = size_known ? static_cast<uint64_t>(input_size) : 0;
  if (size_known && bytes_scanned > size) bytes_scanned = size;
  const double rate = seconds > 0 ? bytes_scanned / seconds : 0;

  std::vector<std::string> fields;
  std::string scanned = "scanned " + format_bytes(bytes_scanned);
  if (size_known) scanned += " of " + format_bytes(size);
  fields.push_back(scanned);
  char text[64];
  if (size_known) {
    // Rounded down: 100% only once the whole input is scanned.
    uint64_t tenths = size == 0 ? 1000 : bytes_scanned * 1000.0 / size;
    if (tenths > 1000) tenths = 1000;
    snprintf(text, sizeof text, "%u.%u%%", static_cast<unsigned>(tenths / 10),
             static_cast<unsigned>(tenths % 10));
    fields.push_back(text);
  }
  fields.push_back(format_bytes(static_cast<uint64_t>(rate)) + "/s");
  snprintf(text, sizeof text, "%" PRIu64 " output%s", outputs,
           outputs == 1 ? "" : "s");
  fields.push_back(text);
  if (size_known && rate > 0) {
    fields.push_back(format_duration((size - bytes_scanned) / rate) + " left");
  }

  std::string line;
  for (const std::string& field : fields) {
    size_t needed =
        line.empty() ? field.size() : line.size() + 2 + field.size();
    if (needed > max_length) break;
    if (!line.empty()) line += ", ";
    line += field;
  }
  // A first field cut short would show a number that was never reached.
  return line;
}

void console_begin(int64_t input_size) {
  int columns = standard_error_terminal_columns();
  MutexLock held(&status_line.lock);
  status_line.start = Clock::now();
  status_line.input_size = input_size;
  // The last column stays free: some terminals wrap on writing it.
  status_line.max_length = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  status_line.shown_length = 0;
  status_line.outputs = 0;
  status_line.next_draw = kFirstDrawNanoseconds;
  status_line.active = status_line.max_length > 0;
  status_line.drawn.store(status_line.active, std::memory_order_release);
}

// Draws the status line if a redraw is due.
static void advance(uint64_t bytes_scanned) REQUIRES(status_line.lock) {
  if (!status_line.active) return;
  const int64_t now = nanoseconds_since_start();
  if (now < status_line.next_draw) return;
  // The terminal may have been resized since the last line.
  int columns = standard_error_terminal_columns();
  if (columns > 1) status_line.max_length = static_cast<size_t>(columns - 1);
  // Blanks never reach past the last column either.
  if (status_line.shown_length > status_line.max_length) {
    status_line.shown_length = status_line.max_length;
  }
  std::string text = console_status_text(bytes_scanned, status_line.input_size,
                                         status_line.outputs, now / 1e9,
                                         status_line.max_length);
  std::string out = "\r" + text;
  // Cover what is left of a longer line drawn before.
  if (status_line.shown_length > text.size()) {
    out.append(status_line.shown_length - text.size(), ' ');
  } else {
    status_line.shown_length = text.size();
  }
  if (status_line.shown_length > 0) {
    status_line.stop_blank_width.store(status_line.max_length,
                                       std::memory_order_relaxed);
    write_standard_error(out.data(), out.size());
  }
  status_line.next_draw = now + kRedrawNanoseconds;
}

void console_advance(uint64_t bytes_scanned, uint64_t outputs_so_far) {
  if (!status_line.drawn.load(std::memory_order_acquire)) return;
  MutexLock held(&status_line.lock);
  status_line.outputs = outputs_so_far;
  advance(bytes_scanned);
}

void console_scanned(uint64_t bytes_scanned) {
  if (!status_line.drawn.load(std::memory_order_acquire)) return;
  MutexLock held(&status_line.lock);
  advance(bytes_scanned);
}

void console_message(const std::string& line) {
  MutexLock held(&status_line.lock);
  std::string out;
  append_blanking(&out);
  out += line;
  write_standard_error(out.data(), out.size());
}

void console_end() {
  MutexLock held(&status_line.lock);
  status_line.active = false;
  status_line.drawn.store(false, std::memory_order_release);
  std::string out;
  append_blanking(&out);
  if (!out.empty()) write_standard_error(out.data(), out.size());
}

void console_blank_on_stop() {
  size_t width =
      status_line.stop_blank_width.exchange(0, std::memory_order_relaxed);
  if (width == 0) return;
  // On the stack: a signal handler may not allocate.
  char blanks[kMaxStopBlankWidth + 2];
  if (width > kMaxStopBlankWidth) width = kMaxStopBlankWidth;
  blanks[0] = '\r';
  memset(blanks + 1, ' ', width);
  blanks[width + 1] = '\r';
  write_standard_error(blanks, width + 2);
}
