// The status line's text: the fields, their units and rounding, and how
// it keeps to the terminal's width; and messages written from one thread
// while another reports progress, on a pseudo-terminal.
#include "console/console.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "terminal_screen.h"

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
      // Too narrow for the first field: nothing, never half a number.
      {30 * kGiB, 200 * kGiB, 3, 60, 26, ""},
      {30 * kGiB, 200 * kGiB, 3, 60, 10, ""},
      {3 * kGiB, -1, 12, 3, 9, ""},
  };
  for (const StatusCase& c : cases) {
    std::string text = console_status_text(c.scanned, c.size, c.outputs,
                                           c.seconds, c.max_length);
    EXPECT_EQ(text, c.expected) << c.scanned << " of " << c.size;
    EXPECT_LE(text.size(), c.max_length);
  }
}

TEST(ProgressStatusText, HugeInputsKeepTheirUnits) {
  EXPECT_EQ(
      console_status_text(uint64_t(5) << 40, int64_t(8) << 40, 0, 1000, 200),
      "scanned 5.00 TiB of 8.00 TiB, 62.5%, 5.12 GiB/s, 0 outputs, "
      "10:00 left");
  EXPECT_EQ(console_status_text(uint64_t(1) << 62, INT64_MAX, 0, 1, 200)
                .substr(0, 35),
            "scanned 4.00 EiB of 8.00 EiB, 50.0%");
}

// Standard error of this process on a pseudo-terminal for as long as it
// lives; what the terminal receives is collected in `received`.
struct TerminalAsStandardError {
  int master = -1, terminal = -1, saved = -1;
  std::string received;
  std::thread reader;

  bool open(unsigned short columns) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      return false;
    }
    terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0) return false;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    if (ioctl(terminal, TIOCSWINSZ, &size) != 0) return false;
    reader = std::thread([this] {
      char chunk[4096];
      for (;;) {
        ssize_t got = read(master, chunk, sizeof chunk);
        if (got > 0) {
          received.append(chunk, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
          continue;
        } else {
          return;  // EIO once the terminal side is closed everywhere
        }
      }
    });
    saved = dup(2);
    return saved >= 0 && dup2(terminal, 2) == 2;
  }

  // Puts standard error back and returns once everything is read.
  void close() {
    if (saved >= 0) {
      dup2(saved, 2);
      ::close(saved);
    }
    if (terminal >= 0) ::close(terminal);
    if (reader.joinable()) reader.join();
    if (master >= 0) ::close(master);
    saved = terminal = master = -1;
  }

  ~TerminalAsStandardError() { close(); }
};

TEST(ProgressOnATerminal, MessagesFromAnotherThreadStayWhole) {
  TerminalAsStandardError screen_side;
  if (!screen_side.open(60)) {
    screen_side.close();
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  const int kMessages = 300;
  const auto kRunFor = std::chrono::milliseconds(1800);
  std::atomic<uint64_t> outputs{0};
  auto started = std::chrono::steady_clock::now();
  console_begin(int64_t(1) << 30);
  // The scan reports as fast as it can; the writer announces meanwhile.
  std::thread scanner([&] {
    uint64_t scanned = 0;
    while (std::chrono::steady_clock::now() - started < kRunFor) {
      scanned += 64;
      console_advance(scanned, outputs.load());
    }
  });
  std::thread writer([&] {
    for (int i = 0; i < kMessages; ++i) {
      console_message("now output #" + std::to_string(i) + " SMF.\n");
      outputs.store(i + 1);
      std::this_thread::sleep_until(started + kRunFor * (i + 1) / kMessages);
    }
  });
  scanner.join();
  writer.join();
  console_message("end of file.\n");
  console_end();
  screen_side.close();

  std::vector<std::string> messages;
  for (int i = 0; i < kMessages; ++i) {
    messages.push_back("now output #" + std::to_string(i) + " SMF.");
  }
  messages.push_back("end of file.");
  Screen screen;
  screen.columns = 60;
  screen.feed(screen_side.received);
  EXPECT_TRUE(screen.faults.empty()) << screen.faults.front();
  EXPECT_EQ(screen.text(), messages);
  EXPECT_NE(screen_side.received.find("\rscanned "), std::string::npos)
      << "no status line drawn";
}

TEST(ProgressOnATerminal, StopBlanksTheLineOut) {
  TerminalAsStandardError screen_side;
  if (!screen_side.open(50)) {
    screen_side.close();
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  console_begin(int64_t(1) << 30);
  console_message("now output #0 SMF.\n");
  // Until the first line is drawn, after a second.
  auto started = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - started <
         std::chrono::milliseconds(1300)) {
    console_advance(12345678, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What a signal handler does before the process ends: no console_end.
  console_blank_on_stop();
  screen_side.close();
  // Leave the line's state as a later run expects it, out of sight.
  int saved = dup(2), null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  dup2(null, 2);
  console_end();
  dup2(saved, 2);
  close(saved);
  close(null);

  Screen screen;
  screen.columns = 50;
  screen.feed(screen_side.received);
  EXPECT_TRUE(screen.faults.empty()) << screen.faults.front();
  EXPECT_EQ(screen.text(), std::vector<std::string>{"now output #0 SMF."});
  EXPECT_NE(screen_side.received.find("\rscanned 11.7 MiB of 1.00 GiB"),
            std::string::npos)
      << screen_side.received;
}

}  // namespace
