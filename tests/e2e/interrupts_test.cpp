// End-to-end: runs stopped by a signal in the middle of a long copy, and
// what they leave behind.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

// Writes `first`, then a format 0 SMF whose one track holds `hole` zero
// bytes before its end, then a small SMF. Written sparse, the long one
// costs the disk nothing but takes a while to copy.
void write_sparse_run(const std::string& path, const Bytes& first,
                      int64_t hole) {
  Bytes head = header_chunk(0, 1);
  append(&head, bytes_of("MTrk"));
  append(&head, Bytes{0x7F, 0xFF, 0xFF, 0xFF});  // never read
  Bytes tail = {0x00, 0xFF, 0x2F, 0x00};
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  Bytes before = concat({first, head});
  ASSERT_EQ(write(fd, before.data(), before.size()),
            static_cast<ssize_t>(before.size()));
  off_t tail_at = static_cast<off_t>(before.size() + hole);
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), tail_at),
            static_cast<ssize_t>(tail.size()));
  Bytes after = make_smf(1, 300, 111);
  ASSERT_EQ(pwrite(fd, after.data(), after.size(),
                   tail_at + static_cast<off_t>(tail.size())),
            static_cast<ssize_t>(after.size()));
  ASSERT_EQ(close(fd), 0);
}

struct StopCase {
  int signal;
  bool unnamed_refused;  // the tool falls back to a temporary name
};

std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGKILL:
      return "SIGKILL";
  }
  return std::to_string(signal_number);
}

std::string label(const StopCase& c) {
  return signal_name(c.signal) + (c.unnamed_refused ? "_named" : "_unnamed");
}

void PrintTo(const StopCase& value, std::ostream* os) { *os << label(value); }

// The tool is sent a signal once it has announced output 1, a copy of
// some GiB. Output 0 stays, the older file of output 1's name is as it
// was, nothing else is left (no temporary file either), and the run ends
// by that signal.
class Interrupted : public EndToEnd,
                    public ::testing::WithParamInterface<StopCase> {};

TEST_P(Interrupted, LeavesOnlyCompleteOutputs) {
  SKIP_UNDER_LAUNCHER("signals");
  const StopCase& stop = GetParam();
  if (stop.unnamed_refused && !unnamed_files_can_be_refused()) {
    GTEST_SKIP() << "needs a seccomp filter to refuse the tool unnamed files: "
                    "Linux, the tool run directly";
  }
#ifndef __linux__
  // Killed outright, the tool cleans nothing up; only an unnamed file
  // vanishes with it all the same.
  if (stop.signal == SIGKILL) GTEST_SKIP() << "unnamed files are Linux's";
#endif
  Bytes first = make_smf(2, 3000, 110);
  write_sparse_run(here("GAME.DAT"), first, int64_t{3} << 30);
  write_file(here("GAME01.MID"), bytes_of("older"));
  Expected want;
  want.signal = stop.signal;
  want.lines = {announce(0), announce(1)};
  want.outputs["GAME00.MID"] = first;
  bool sent = false;
  want.setup.poll = [&](pid_t pid) {
    if (sent || stderr_so_far(pid).find(announce(1)) == std::string::npos) {
      return;
    }
    kill(pid, stop.signal);
    sent = true;
  };
  bool unnamed_refused = stop.unnamed_refused;
  want.setup.in_child = [unnamed_refused] {
    // No core file from SIGQUIT; and should the stop fail, the copy ends
    // at 1 GiB rather than filling the disk.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    struct rlimit one_gib = {1 << 30, 1 << 30};
    setrlimit(RLIMIT_FSIZE, &one_gib);
    if (unnamed_refused && !refuse_unnamed_files()) _exit(125);
  };
  check_run({"GAME.DAT"}, want);
  EXPECT_TRUE(sent);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupted,
    ::testing::Values(StopCase{SIGINT, false}, StopCase{SIGTERM, false},
                      StopCase{SIGHUP, false}, StopCase{SIGQUIT, false},
                      StopCase{SIGKILL, false}, StopCase{SIGINT, true},
                      StopCase{SIGTERM, true}, StopCase{SIGHUP, true},
                      StopCase{SIGQUIT, true}),
    [](const ::testing::TestParamInfo<StopCase>& info) {
      return label(info.param);
    });

// A stop that comes while the writer links an output in under a temporary
// name: both outputs' names are taken, so each goes in under one first.
// strace holds back the return of every link by two seconds, the stop
// handler's signal to itself (after its clean-up) by one, and each move of
// a file to its name by two, past the process's end. The stop
// comes during the link that finds the first name taken, so that the
// process ends while the link after it would hold the temporary name; or
// during that link, which the clean-up must wait for unless the signal
// came to the very thread making it (on one processor, where the writer
// is the main thread). Either way no file is left but the older ones.
// The second kind of stop is sent once the temporary name is there, not
// at a time reckoned from the announcement: on a busy host that came late
// now and then, during the move, which completes the output under its
// name; a stop sent up to two seconds late still comes during the link.
struct LinkStop {
  const char* label;
  double after_announcement;  // seconds; below zero: at the temporary name
  bool one_processor;
};

// Whether `dir` holds a file under one of the tool's temporary names.
bool holds_temporary_name(const std::string& dir) {
  for (const std::string& name : list_dir(dir)) {
    if (name.compare(0, 10, ".smfcarve-") == 0) return true;
  }
  return false;
}

class StopDuringLinks : public EndToEnd,
                        public ::testing::WithParamInterface<LinkStop> {};

void PrintTo(const LinkStop& value, std::ostream* os) { *os << value.label; }

TEST_P(StopDuringLinks, LeaveNoTemporaryFile) {
  SKIP_UNLESS_STRACE_RUNS_THE_TOOL();
  const bool one_processor = GetParam().one_processor;
  if (!one_processor && processors_allowed_here() < 2) {
    GTEST_SKIP() << "on one processor the stop cannot come between threads";
  }
  write_file(here("GAME.DAT"), concat({make_smf(1, 300, 120), tiny_smf(121)}));
  write_file(here("GAME00.MID"), bytes_of("older"));
  write_file(here("GAME01.MID"), bytes_of("older"));
  Expected want;
  want.signal = SIGINT;
  want.lines = {announce(0)};
  const double stop_after = GetParam().after_announcement;
  double announced_at = 0;
  bool sent = false;
  want.setup.poll = [&](pid_t strace_pid) {
    pid_t tool = first_child(strace_pid);
    if (sent || tool == 0) return;
    if (announced_at == 0) {
      if (stderr_so_far(tool).find(announce(0)) != std::string::npos) {
        announced_at = seconds_now();
      }
      return;
    }
    if (stop_after < 0 ? !holds_temporary_name(here(""))
                       : seconds_now() < announced_at + stop_after) {
      return;
    }
    kill(tool, SIGINT);
    sent = true;
  };
  const std::string tool = tool_path();
  want.setup.in_child = [&tool, one_processor] {
    if (one_processor) keep_to_one_processor();
    // strace's own complaints (a traced thread ended while held back) go
    // to the null device; the tool gets the capture file back from
    // descriptor 9 through a shell.
    int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (dup2(2, 9) != 9 || null_device < 0 || dup2(null_device, 2) != 2) {
      _exit(126);
    }
    close(null_device);
    exec_strace({"-o", "/dev/null", "-e", "trace=linkat,tgkill,/^rename", "-e",
                 "inject=linkat:delay_exit=2000000", "-e",
                 "inject=tgkill:delay_enter=1000000", "-e",
                 "inject=/^rename:delay_enter=2000000"},
                {"sh", "-c", "exec 2>&9 9>&-; exec \"$0\" GAME.DAT", tool});
  };
  check_run({"GAME.DAT"}, want);
  EXPECT_TRUE(sent);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopDuringLinks,
    ::testing::Values(LinkStop{"BeforeTheTemporaryLink", 0.3, false},
                      LinkStop{"InTheTemporaryLink", -1, false},
                      LinkStop{"InTheTemporaryLinkOnOneProcessor", -1, true}),
    [](const ::testing::TestParamInfo<LinkStop>& info) {
      return std::string(info.param.label);
    });

}  // namespace

namespace {

// An output that replaces an older file goes in under a temporary name
// and is renamed over it, and the rename would first wait for the data to
// reach the disk (ext4), for a long output a while under that name, which
// SIGKILL would leave. The write-back is started before the file takes
// the temporary name; a free name needs none.
struct WriteBackCase {
  const char* label;
  bool older_file;
};

class WriteBack : public EndToEnd,
                  public ::testing::WithParamInterface<WriteBackCase> {};

void PrintTo(const WriteBackCase& value, std::ostream* os) {
  *os << value.label;
}

TEST_P(WriteBack, StartsBeforeTheTemporaryNameOnlyWhenReplacing) {
  SKIP_UNLESS_STRACE_RUNS_THE_TOOL();
#ifndef __linux__
  GTEST_SKIP() << "unnamed files are Linux's";
#endif
  const Bytes smf = make_smf(1, 3000, 122);
  write_file(here("GAME.DAT"), smf);
  if (GetParam().older_file) write_file(here("GAME00.MID"), bytes_of("older"));
  Expected want;
  want.lines = {announce(0), kEndOfFile};
  want.outputs["GAME00.MID"] = smf;
  Scratch trace_dir;  // outside the tree the run is checked on
  const std::string trace = trace_dir.dir + "/trace";
  const std::string tool = tool_path();
  want.setup.in_child = [&trace, &tool] {
    exec_strace({"-o", trace, "-e", "trace=sync_file_range,linkat"},
                {tool, "GAME.DAT"});
  };
  check_run({"GAME.DAT"}, want);
  const std::string calls =
      std::string(reinterpret_cast<const char*>(read_file(trace).data()),
                  read_file(trace).size());
  const size_t write_back = calls.find("sync_file_range(");
  const size_t temporary_link = calls.find("\".smfcarve-");
  if (GetParam().older_file) {
    ASSERT_NE(temporary_link, std::string::npos) << calls;
    EXPECT_LT(write_back, temporary_link) << calls;
  } else {
    EXPECT_EQ(write_back, std::string::npos) << calls;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteBack,
    ::testing::Values(WriteBackCase{"ReplacingAnOlderFile", true},
                      WriteBackCase{"UnderAFreeName", false}),
    [](const ::testing::TestParamInfo<WriteBackCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
