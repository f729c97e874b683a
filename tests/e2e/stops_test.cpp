// End-to-end: stops that come as a hostile host sends them. Several
// different stop signals back to back, on file systems where outputs go
// in under temporary names; and a stop to the first process of a PID
// namespace, as a container's runtime sends it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "mounts.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Whether `dir` holds a file under one of the tool's temporary names.
bool holds_temporary_name(const std::string& dir) {
  for (const std::string& name : list_dir(dir)) {
    if (name.compare(0, 10, ".smfcarve-") == 0) return true;
  }
  return false;
}

// Where the outputs of a storm go in under temporary names.
enum class Named { RefusedUnnamed, Bindfs };

struct StormCase {
  const char* label;
  Named named;
};

void PrintTo(const StormCase& value, std::ostream* os) { *os << value.label; }

class StopStorm : public EndToEnd,
                  public ::testing::WithParamInterface<StormCase> {};

// Thousands of small outputs, each made under a temporary name by the
// writer and the copying threads: the four stop signals come back to back
// once some are out, and so land on threads inside the open of a
// temporary name (before the fix: a hang in a few of 40 on bindfs, in
// about 1 of 100 without unnamed files). Every trial must end by one of them
// within seconds, leaving no temporary file and only complete outputs.
TEST_P(StopStorm, EndsEveryTrialLeavingNoTemporaryFile) {
  SKIP_UNDER_LAUNCHER("signals");
  if (launched()) GTEST_SKIP() << "trials too slow under an emulator";
  std::string cwd = cwd_;
  Mount mount;
  if (GetParam().named == Named::RefusedUnnamed) {
    if (!unnamed_files_can_be_refused()) {
      GTEST_SKIP()
          << "needs a seccomp filter to refuse the tool unnamed files: "
             "Linux, the tool run directly";
    }
  } else {
    cwd = root_ + "/fuse";
    ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
    if (!mount.bindfs(cwd_, cwd)) {
      GTEST_SKIP() << "FUSE is not allowed here (" << mount.why() << ")";
    }
  }
  std::vector<Bytes> smfs;
  for (unsigned i = 0; i < 20000; ++i) smfs.push_back(tiny_smf(96 + i % 60000));
  write_file(cwd_ + "/MANY.DAT", concat(smfs));
  const bool refuse = GetParam().named == Named::RefusedUnnamed;
  int hung = 0;
  int left_temporary = 0;
  // Each trial is short where no FUSE daemon stands between: more of them.
  const int kTrials = refuse ? 200 : 40;
  for (int trial = 0; trial < kTrials; ++trial) {
    for (const std::string& name : list_dir(cwd_)) {
      if (name != "MANY.DAT") unlink((cwd_ + "/" + name).c_str());
    }
    RunSetup setup;
    setup.timeout = 15;
    bool sent = false;
    setup.poll = [&](pid_t pid) {
      if (sent || stderr_so_far(pid).find(announce(20)) == std::string::npos) {
        return;
      }
      for (int signal_number : kStopSignals) kill(pid, signal_number);
      sent = true;
    };
    setup.in_child = [refuse] {
      struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (refuse && !refuse_unnamed_files()) _exit(125);
    };
    RunResult result = run_tool(cwd, {"MANY.DAT"}, setup);
    if (result.timed_out) {
      ++hung;
      continue;
    }
    ASSERT_TRUE(sent) << "the run ended before the stop, status "
                      << result.status << ": " << result.err.substr(0, 200);
    EXPECT_FALSE(result.exited) << "status " << result.status;
    EXPECT_TRUE(result.signal == SIGINT || result.signal == SIGTERM ||
                result.signal == SIGHUP || result.signal == SIGQUIT)
        << "signal " << result.signal;
    if (holds_temporary_name(cwd_)) ++left_temporary;
    for (const std::string& name : list_dir(cwd_)) {
      // A file removed while still open stays on a FUSE mount under a
      // ".fuse_hidden" name of the daemon's until its last close, which
      // the end of the process brings a moment later.
      if (name == "MANY.DAT" || name.compare(0, 10, ".smfcarve-") == 0 ||
          name.compare(0, 12, ".fuse_hidden") == 0) {
        continue;
      }
      // Every output holds a whole SMF of the input: none cut short.
      EXPECT_EQ(read_file(cwd_ + "/" + name).size(), smfs[0].size()) << name;
    }
  }
  EXPECT_EQ(hung, 0) << "of " << kTrials << " trials hung";
  EXPECT_EQ(left_temporary, 0) << "of " << kTrials << " left a temporary file";
}

INSTANTIATE_TEST_SUITE_P(
    Storms, StopStorm,
    ::testing::Values(StormCase{"WithoutUnnamedFiles", Named::RefusedUnnamed},
                      StormCase{"OnBindfs", Named::Bindfs}),
    [](const ::testing::TestParamInfo<StormCase>& info) {
      return std::string(info.param.label);
    });

// Writes `first`, then a format 0 SMF whose one track holds `hole` zero
// bytes before its end: written sparse, a copy that takes a while.
void write_long_run(const std::string& path, const Bytes& first, int64_t hole) {
  Bytes head = header_chunk(0, 1);
  append(&head, bytes_of("MTrk"));
  append(&head, Bytes{0x7F, 0xFF, 0xFF, 0xFF});
  Bytes tail = {0x00, 0xFF, 0x2F, 0x00};
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  Bytes before = concat({first, head});
  ASSERT_EQ(write(fd, before.data(), before.size()),
            static_cast<ssize_t>(before.size()));
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(),
                   static_cast<off_t>(before.size() + hole)),
            static_cast<ssize_t>(tail.size()));
  ASSERT_EQ(close(fd), 0);
}

struct FirstProcessCase {
  int signal;
  bool unnamed_refused;
};

void PrintTo(const FirstProcessCase& value, std::ostream* os) {
  *os << value.signal << (value.unnamed_refused ? "_named" : "_unnamed");
}

class StopAsFirstProcess
    : public EndToEnd,
      public ::testing::WithParamInterface<FirstProcessCase> {};

// The tool is PID 1 of a namespace of its own (unshare -p -f), where the
// default action of a stop signal does nothing. Stopped in the long copy
// of output 1, it removes that file and ends with 128 + the signal's
// number; the older file of output 1's name is as it was.
TEST_P(StopAsFirstProcess, EndsWithTheSignalsStatus) {
  SKIP_UNDER_LAUNCHER("PID namespaces");
  if (launched()) GTEST_SKIP() << "the emulator would be the first process";
  const FirstProcessCase& stop = GetParam();
  if (stop.unnamed_refused && !unnamed_files_can_be_refused()) {
    GTEST_SKIP() << "needs a seccomp filter to refuse the tool unnamed files: "
                    "Linux, the tool run directly";
  }
  if (std::system("unshare -p -f --mount-proc true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "PID namespaces are not allowed here";
  }
  Bytes first = make_smf(2, 3000, 110);
  write_long_run(here("GAME.DAT"), first, int64_t{3} << 30);
  write_file(here("GAME01.MID"), bytes_of("older"));
  Expected want;
  want.status = 128 + stop.signal;
  want.lines = {announce(0), announce(1)};
  want.outputs["GAME00.MID"] = first;
  bool sent = false;
  want.setup.poll = [&](pid_t unshare_pid) {
    pid_t tool = first_child(unshare_pid);
    if (sent || tool == 0 ||
        stderr_so_far(tool).find(announce(1)) == std::string::npos) {
      return;
    }
    kill(tool, stop.signal);
    sent = true;
  };
  const std::string tool = tool_path();
  const bool refuse = stop.unnamed_refused;
  want.setup.in_child = [&tool, refuse] {
    struct rlimit one_gib = {1 << 30, 1 << 30};
    setrlimit(RLIMIT_FSIZE, &one_gib);
    if (refuse && !refuse_unnamed_files()) _exit(125);
    execlp("unshare", "unshare", "-p", "-f", "--mount-proc", tool.c_str(),
           "GAME.DAT", static_cast<char*>(nullptr));
    _exit(127);
  };
  check_run({"GAME.DAT"}, want);
  EXPECT_TRUE(sent);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopAsFirstProcess,
    ::testing::Values(FirstProcessCase{SIGTERM, false},
                      FirstProcessCase{SIGINT, false},
                      FirstProcessCase{SIGTERM, true},
                      FirstProcessCase{SIGHUP, true}),
    [](const ::testing::TestParamInfo<FirstProcessCase>& info) {
      return std::to_string(info.param.signal) +
             (info.param.unnamed_refused ? "_named" : "_unnamed");
    });

}  // namespace
