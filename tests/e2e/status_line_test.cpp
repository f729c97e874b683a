// End-to-end: the status line on a terminal. A run made slow on purpose
// (each stretch of the input held back by strace) writes to a pseudo-terminal;
// what the terminal receives is played through a small screen model of
// carriage return, line feed and erase-line, and the finished screen must
// show exactly the messages of the same run without a terminal. A slow run
// whose standard error is a pipe must write exactly what a quick one
// writes to a file.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "terminal_screen.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

// The run lasts about as many delays as the input has stretches of the
// size after which the tool lets the mapped pages behind its scan go.
const size_t kSlice = 16 * 1024 * 1024;  // kMappedReleaseBatch
const double kSliceMiB = kSlice / (1024.0 * 1024.0);
const int kSlices = 16;
const int kReadDelayMicroseconds = 150 * 1000;

// Writes at `path` an input of kSlices slices of zeros (a sparse file),
// with a small SMF in slices 0 to 3, 9 and 15: announcements early and
// late, and stretches without a single tag between them, over which the
// status line must move on all the same. Returns whether it could.
bool write_slow_input(const std::string& path, std::vector<Bytes>* smfs) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = ftruncate(fd, static_cast<off_t>(kSlices * kSlice)) == 0;
  for (int s : {0, 1, 2, 3, 9, 15}) {
    Bytes smf = tiny_smf(100 + s);
    written = written && pwrite(fd, smf.data(), smf.size(),
                                static_cast<off_t>(s * kSlice + 1000)) ==
                             static_cast<ssize_t>(smf.size());
    smfs->push_back(smf);
  }
  return close(fd) == 0 && written;
}

// Makes the harness start the tool under strace, each stretch of the input
// it takes in held back a while: a read slice is read with pread64, and
// the pages of a mapped stretch are let go with madvise once the scan has
// passed them (the few such calls of the loader and the C library are held
// back too). Never returns when the exec works.
void exec_under_strace(const std::string& input) {
  // On one processor the tool takes its slices one after another, on the
  // main thread, so that the delays add up.
  keep_to_one_processor();
  exec_strace({"-o", "/dev/null", "-e", "trace=pread64,madvise", "-e",
               "inject=pread64,madvise:delay_exit=" +
                   std::to_string(kReadDelayMicroseconds)},
              {tool_path(), input});
}

// Reads what is there on `fd` (non-blocking) onto `*text`.
void drain(int fd, std::string* text) {
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text->append(chunk, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Returns the longest stretch of `text` between two carriage returns or
// line feeds that holds "scanned ": the widest status line drawn.
size_t widest_status(const std::string& text) {
  size_t widest = 0, start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      std::string piece = text.substr(start, i - start);
      if (piece.find("scanned ") != std::string::npos) {
        widest = std::max(widest, piece.size());
      }
      start = i + 1;
    }
  }
  return widest;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A pseudo-terminal `columns` wide: the tool writes to `terminal`, the
// test reads `master` (non-blocking). Both close with the object.
struct PseudoTerminal {
  int master = -1, terminal = -1;

  bool open(unsigned short columns) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      return false;
    }
    terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    return terminal >= 0 && ioctl(terminal, TIOCSWINSZ, &size) == 0;
  }

  ~PseudoTerminal() {
    if (terminal >= 0) close(terminal);
    if (master >= 0) close(master);
  }
};

class StatusLine : public EndToEnd,
                   public ::testing::WithParamInterface<unsigned short> {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    SKIP_UNLESS_STRACE_RUNS_THE_TOOL();
    ASSERT_TRUE(write_slow_input(here("SLOW.DAT"), &smfs_)) << strerror(errno);
  }

  // The stderr text of a run without a terminal, line by line.
  std::vector<std::string> plain_messages() {
    RunResult plain = run_tool(cwd_, {"SLOW.DAT"});
    EXPECT_TRUE(plain.exited && plain.status == 0) << plain.err;
    bool complete = false;
    std::vector<std::string> lines = split_lines(plain.err, &complete);
    EXPECT_TRUE(complete);
    return lines;
  }

  std::vector<Bytes> smfs_;
};

// Whether `received` holds a status line drawn while the scan was inside
// slices 10 to 14, which hold no tag.
static bool drawn_inside_tagless_stretch(const std::string& received) {
  for (size_t at = received.find("scanned "); at != std::string::npos;
       at = received.find("scanned ", at + 1)) {
    double mebibytes = 0;
    char unit[8] = "";
    if (sscanf(received.c_str() + at, "scanned %lf %3s", &mebibytes, unit) ==
            2 &&
        std::string(unit) == "MiB" && mebibytes > 10 * kSliceMiB &&
        mebibytes < 15 * kSliceMiB) {
      return true;
    }
  }
  return false;
}

// On one processor each output is written before the scan goes on: no
// status line in `received` counts fewer outputs than were announced
// before it.
static void expect_counts_follow_announcements(const std::string& received) {
  size_t announced = 0;
  for (size_t at = 0;;) {
    size_t status = received.find("scanned ", at);
    size_t output = received.find("now output #", at);
    if (output < status) {
      ++announced;
      at = output + 1;
      continue;
    }
    if (status == std::string::npos) break;
    size_t count_end = received.find(" outputs, ", status);
    size_t line_end = received.find('\r', status + 1);
    if (count_end < line_end) {
      size_t count_at = received.rfind(", ", count_end) + 2;
      EXPECT_GE(strtoul(received.c_str() + count_at, nullptr, 10), announced)
          << received.substr(status, count_end - status);
    }
    at = status + 1;
  }
}

TEST_P(StatusLine, LeavesOnlyTheMessagesOnTheScreen) {
  const unsigned short columns = GetParam();
  std::vector<std::string> messages = plain_messages();
  ASSERT_EQ(messages.size(), 1 + smfs_.size() + 1);  // banner, outputs, end

  PseudoTerminal pty;
  ASSERT_TRUE(pty.open(columns)) << strerror(errno);

  std::string received;
  double started = seconds_now();
  double first_status = -1;
  RunSetup setup;
  setup.timeout = 120;
  setup.stderr_fd = pty.terminal;
  const std::string input_path = here("SLOW.DAT");
  setup.in_child = [&input_path] { exec_under_strace(input_path); };
  setup.poll = [&](pid_t) {
    drain(pty.master, &received);
    if (first_status < 0 && received.find("scanned ") != std::string::npos) {
      first_status = seconds_now() - started;
    }
  };
  RunResult run = run_tool(cwd_, {}, setup);
  double lasted = seconds_now() - started;
  drain(pty.master, &received);

  ASSERT_TRUE(run.exited) << "timed out: " << run.timed_out;
  EXPECT_EQ(run.status, 0);
  for (size_t i = 0; i < smfs_.size(); ++i) {
    char name[32];
    snprintf(name, sizeof name, "SLOW%02zu.MID", i);
    EXPECT_EQ(read_file(here(name)), smfs_[i]) << name;
  }

  // The status line was there: not before a second, then a few times a
  // second at most, with what it is to tell.
  size_t draws = count_of(received, "scanned ");
  EXPECT_GE(draws, 2u) << "the run lasted " << lasted
                       << " s: does the tool still let mapped pages go"
                          " every 16 MiB?";
  EXPECT_LE(draws, static_cast<size_t>(lasted * 4) + 1) << lasted << " s";
  EXPECT_GE(first_status, 1.0);
  EXPECT_NE(received.find(" of 256 MiB, "), std::string::npos);  // kSlices
  // Redrawn while the scan crossed slices 10 to 14, which hold no tag.
  EXPECT_TRUE(drawn_inside_tagless_stretch(received)) << received;
  if (columns >= 80) {
    EXPECT_NE(received.find(" outputs, "), std::string::npos);
    EXPECT_NE(received.find(" left"), std::string::npos);
    expect_counts_follow_announcements(received);
  }

  // Never into the last column, where terminals differ on wrapping.
  EXPECT_LT(widest_status(received), columns);

  Screen screen;
  screen.columns = columns;
  screen.feed(received);
  EXPECT_TRUE(screen.faults.empty()) << screen.faults.front();
  EXPECT_EQ(screen.text(), wrapped(messages, columns)) << received;
}

INSTANTIATE_TEST_SUITE_P(
    Widths, StatusLine, ::testing::Values(40, 80),
    [](const ::testing::TestParamInfo<unsigned short>& info) {
      return std::to_string(info.param) + "_columns";
    });

class StoppedRun : public StatusLine {};

TEST_F(StoppedRun, LeavesOnlyTheMessagesSoFarOnTheScreen) {
  std::vector<std::string> messages = plain_messages();
  PseudoTerminal pty;
  ASSERT_TRUE(pty.open(80)) << strerror(errno);
  std::string received;
  bool stopped = false;
  RunSetup setup;
  setup.stderr_fd = pty.terminal;
  const std::string input_path = here("SLOW.DAT");
  setup.in_child = [&input_path] { exec_under_strace(input_path); };
  setup.poll = [&](pid_t strace_pid) {
    drain(pty.master, &received);
    // ^C while the status line shows.
    if (!stopped && received.find("scanned ") != std::string::npos) {
      pid_t tool = first_child(strace_pid);
      if (tool > 0 && kill(tool, SIGINT) == 0) stopped = true;
    }
  };
  RunResult run = run_tool(cwd_, {}, setup);
  drain(pty.master, &received);
  ASSERT_TRUE(stopped) << received;
  EXPECT_EQ(run.signal, SIGINT) << "status " << run.status;

  Screen screen;
  screen.columns = 80;
  screen.feed(received);
  EXPECT_TRUE(screen.faults.empty()) << screen.faults.front();
  std::vector<std::string> shown = screen.text();
  ASSERT_GE(shown.size(), 1u);
  ASSERT_LT(shown.size(), messages.size()) << received;
  // The messages up to the stop, and not a trace of the status line.
  EXPECT_EQ(shown, std::vector<std::string>(messages.begin(),
                                            messages.begin() + shown.size()))
      << received;
}

class NoTerminal : public StatusLine {};

TEST_F(NoTerminal, SlowPipedRunWritesWhatAQuickRunWrites) {
  RunResult quick = run_tool(cwd_, {"SLOW.DAT"});
  ASSERT_TRUE(quick.exited && quick.status == 0) << quick.err;

  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  std::string piped;
  RunSetup setup;
  setup.stderr_fd = pipe_fds[1];
  const std::string input_path = here("SLOW.DAT");
  setup.in_child = [&input_path] { exec_under_strace(input_path); };
  setup.poll = [&](pid_t) { drain(pipe_fds[0], &piped); };
  double started = seconds_now();
  RunResult slow = run_tool(cwd_, {}, setup);
  double lasted = seconds_now() - started;
  close(pipe_fds[1]);
  drain(pipe_fds[0], &piped);
  close(pipe_fds[0]);

  ASSERT_TRUE(slow.exited && slow.status == 0);
  EXPECT_GT(lasted, 2.0) << "the run was not slow enough to show a line";
  EXPECT_EQ(piped, quick.err);
}

}  // namespace
