// End-to-end: runs that fail or are interrupted part-way, and what they
// leave behind.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

// A file system of its own, mounted on the current directory of the run
// for one test, when this host lets the test mount one.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& dir, const char* size) : dir_(dir) {
    std::string options = std::string("size=") + size;
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    mount_error_ = mounted_ ? 0 : errno;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  int mount_error() const { return mount_error_; }

 private:
  std::string dir_;
  bool mounted_;
  int mount_error_;
};

// Skips the test where `small` (a SmallFileSystem) could not be mounted.
#define SKIP_UNLESS_MOUNTED(small)                              \
  do {                                                          \
    if (!(small).mounted()) {                                   \
      GTEST_SKIP() << "cannot mount a small file system here: " \
                   << strerror((small).mount_error());          \
    }                                                           \
  } while (0)

TEST_F(EndToEnd, DiskFullKeepsTheOlderFileOfThatName) {
  SKIP_UNDER_LAUNCHER("mounting a file system");
  SmallFileSystem small(cwd_, "256k");
  SKIP_UNLESS_MOUNTED(small);
  // The input lies outside; the second output does not fit.
  Bytes a = make_smf(2, 3000, 50);
  Bytes b = make_smf(3, 200000, 51);
  Bytes c = make_smf_of_size(100, 52);
  write_file(root_ + "/GAME.DAT", concat({a, junk(30, 53), b, c}));
  write_file(here("GAME01.MID"), bytes_of("older"));
  Expected want;
  want.status = 1;
  want.lines = {announce(0), announce(1), kCannotWriteOutput};
  want.outputs["GAME00.MID"] = a;
  check_run({"../GAME.DAT"}, want);
}

TEST_F(EndToEnd, DiskNearlyFullTakesEachOutputOnceTheOlderFileIsGone) {
  SKIP_UNDER_LAUNCHER("mounting a file system");
  SmallFileSystem small(cwd_, "256k");
  SKIP_UNLESS_MOUNTED(small);
  // The first output fits beside the older file at its name, and the
  // second one beside the first only once the first has replaced it.
  Bytes a = make_smf_of_size(100000, 60);
  Bytes b = make_smf_of_size(120000, 61);
  write_file(root_ + "/GAME.DAT", concat({junk(50, 62), a, junk(30, 63), b}));
  write_file(here("GAME00.MID"), junk(150000, 64));
  Expected want;
  want.status = 0;
  want.lines = {announce(0), announce(1), kEndOfFile};
  want.outputs["GAME00.MID"] = a;
  want.outputs["GAME01.MID"] = b;
  check_run({"../GAME.DAT"}, want);
}

std::vector<Bytes> slice_of(const std::vector<Bytes>& all, size_t count) {
  return std::vector<Bytes>(all.begin(), all.begin() + count);
}

// The first output that does not fit beside the ones before it is the
// one that fails; each before it is whole, and nothing after it is kept.
TEST_F(EndToEnd, DiskFullFailsTheFirstOutputThatDoesNotFit) {
  SKIP_UNDER_LAUNCHER("mounting a file system");
  SmallFileSystem small(cwd_, "256k");
  SKIP_UNLESS_MOUNTED(small);
  // Eight pages each: eight fill the 64 pages.
  std::vector<Bytes> smfs;
  Bytes input;
  for (unsigned i = 0; i < 12; ++i) {
    smfs.push_back(make_smf_of_size(30000, 70 + i));
    input = concat({input, junk(40, 90 + i), smfs.back()});
  }
  write_file(root_ + "/GAME.DAT", input);
  Expected want = outputs_in_order("GAME", slice_of(smfs, 8));
  want.status = 1;
  want.lines.back() = announce(8);
  want.lines.push_back(kCannotWriteOutput);
  check_run({"../GAME.DAT"}, want);
}

// Runs the tool with `resource` (RLIMIT_NOFILE, RLIMIT_AS ...) limited to
// `most`, soft and hard alike.
RunSetup with_limit(decltype(RLIMIT_NOFILE) resource, rlim_t most) {
  RunSetup setup;
  setup.in_child = [resource, most] {
    struct rlimit limit = {most, most};
    setrlimit(resource, &limit);
  };
  return setup;
}

// With descriptors for one output at a time, every output is still had:
// each output's descriptor is closed before the next one opens.
TEST_F(EndToEnd, OneDescriptorForOutputsIsEnough) {
  SKIP_UNDER_LAUNCHER("ulimit -n");
  // The fewest descriptors a run of one output needs here (a sanitizer's
  // runtime holds some of its own).
  Bytes one = make_smf(1, 500, 109);
  write_file(here("ONE.DAT"), one);
  rlim_t fewest = 3;
  while (
      fewest < 64 &&
      run_tool(cwd_, {"ONE.DAT"}, with_limit(RLIMIT_NOFILE, fewest)).status !=
          0) {
    ++fewest;
  }
  ASSERT_LT(fewest, 64u);
  ASSERT_EQ(unlink(here("ONE00.MID").c_str()), 0);
  ASSERT_EQ(unlink(here("ONE.DAT").c_str()), 0);
  std::vector<Bytes> smfs;
  Bytes input;
  for (unsigned i = 0; i < 30; ++i) {
    smfs.push_back(make_smf(1, 2000 + 100 * i, 110 + i));
    input = concat({input, junk(20, 150 + i), smfs.back()});
  }
  write_file(here("GAME.DAT"), input);
  Expected want = outputs_in_order("GAME", smfs);
  want.setup = with_limit(RLIMIT_NOFILE, fewest);
  check_run({"GAME.DAT"}, want);
}

// A limit on the address space that lets a run through lets it through
// when raised too, on one processor, on two and on all. Just above what
// the input's mapping takes, the scan's buffers did not fit beside it, and
// the run failed where with less room it read the input instead. On two
// processors, just above what the writer's thread takes, the scan's
// buffers did not fit beside that thread's stack, and the run failed where
// with less room the writer had no thread. On three, with room for the
// buffers and not for the writer's first name, the name's allocation threw
// and ended the process.
class AddressSpace : public EndToEnd,
                     public ::testing::WithParamInterface<int> {};

TEST_P(AddressSpace, MoreNeverFailsARunThatLessLetThrough) {
  SKIP_UNDER_LAUNCHER("ulimit -v");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime reserves more address space than "
                  "any limit here";
#endif
  const size_t kInputSize = 8 << 20;
  std::vector<Bytes> smfs = {make_smf(1, 3000, 170), make_smf(2, 900, 171)};
  Bytes input = concat({junk(5000, 172), smfs[0], junk(kInputSize, 173),
                        smfs[1], junk(300, 174)});
  write_file(here("GAME.DAT"), input);
  const rlim_t kStep = 256 << 10;
  rlim_t first_through = 0;
  const int processors = GetParam();
  auto limited = [processors](rlim_t most) {
    RunSetup setup = with_limit(RLIMIT_AS, most);
    setup.in_child = [processors, limit = setup.in_child] {
      if (processors > 0) keep_to_processors(processors);
      limit();
    };
    return setup;
  };
  for (rlim_t most = 2 << 20; most < (64 << 20) + kInputSize; most += kStep) {
    RunResult result = run_tool(cwd_, {"GAME.DAT"}, limited(most));
    if (result.exited && result.status == 0) {
      if (first_through == 0) first_through = most;
    } else if (first_through != 0) {
      ADD_FAILURE() << "through at " << (first_through >> 10)
                    << " KiB, failed at " << (most >> 10)
                    << " KiB: " << result.err;
      break;
    }
    for (const std::string& name : list_dir(cwd_)) {
      if (name != "GAME.DAT") unlink(here(name).c_str());
    }
  }
  ASSERT_NE(first_through, 0u) << "no limit let the run through";
  Expected want = outputs_in_order("GAME", smfs);
  want.setup = limited(first_through + kInputSize + kStep);
  check_run({"GAME.DAT"}, want);
}

INSTANTIATE_TEST_SUITE_P(Processors, AddressSpace,
                         ::testing::Values(1, 2, 3, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("All")
                                                  : std::to_string(info.param);
                         });

TEST_F(EndToEnd, FileSizeLimitFailsTheWriteAndKeepsTheOlderFile) {
  SKIP_UNDER_LAUNCHER("ulimit -f");
  Bytes a = make_smf(2, 3000, 96);
  Bytes b = make_smf(1, 3 << 20, 97);
  write_file(here("GAME.DAT"), concat({a, b, make_smf(1, 100, 98)}));
  write_file(here("GAME01.MID"), bytes_of("older"));
  Expected want;
  want.status = 1;
  want.lines = {announce(0), announce(1), kCannotWriteOutput};
  want.outputs["GAME00.MID"] = a;
  want.setup = with_limit(RLIMIT_FSIZE, 1 << 20);
  check_run({"GAME.DAT"}, want);
}

// A failed output ends the scan. Of an input of two SMFs, 2 GiB without a
// tag and a third SMF, the first fails (the second would be known to end
// only at the third's header), and the rest is not scanned. strace logs
// the write that fails and each 16 MiB of the mapped input that the scan
// lets go of behind it: after the failure come a few such releases at
// most, not one for each 16 MiB of the rest (128). On one processor the
// scan stops at the next slice. With threads it learns of the failure once
// the writer's thread has been through it, each of its calls held up by
// strace, while the scan reads on; on two processors that took it three
// releases on.
class FailedOutput : public EndToEnd,
                     public ::testing::WithParamInterface<bool> {};

TEST_P(FailedOutput, EndsTheScanThere) {
  SKIP_UNLESS_STRACE_RUNS_THE_TOOL();
  const bool one_processor = GetParam();
  const off_t kTail = off_t{2048} << 20;
  Bytes head = concat({make_smf(1, 3000, 99), make_smf(1, 100, 100)});
  Bytes last = make_smf(1, 100, 101);
  int fd = open(here("GAME.DAT").c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const off_t last_at = static_cast<off_t>(head.size()) + kTail;
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0),
            static_cast<ssize_t>(head.size()));
  ASSERT_EQ(pwrite(fd, last.data(), last.size(), last_at),
            static_cast<ssize_t>(last.size()));
  ASSERT_EQ(close(fd), 0);

  Scratch trace_dir;
  const std::string trace = trace_dir.dir + "/trace";
  const std::string tool = tool_path();
  Expected want;
  want.status = 1;
  want.lines = {announce(0), kCannotWriteOutput};
  want.setup.in_child = [&tool, &trace, one_processor] {
    if (one_processor) keep_to_one_processor();
    // The file-size limit (one block of 512 bytes) for the tool alone,
    // not for strace's log.
    exec_strace({"-o", trace, "-e", "trace=write,madvise"},
                {"sh", "-c", "ulimit -f 1 && exec \"$0\" GAME.DAT", tool});
  };
  check_run({"GAME.DAT"}, want);

  const Bytes logged = read_file(trace);
  const std::string log(logged.begin(), logged.end());
  const size_t failed = log.find("EFBIG");
  ASSERT_NE(failed, std::string::npos) << log;
  // The scan's releases, by their length (a sanitizer's runtime lets go
  // of memory of its own too).
  const std::string kRelease = ", 16777216, MADV_DONTNEED";
  int releases_after = 0;
  for (size_t at = log.find(kRelease, failed); at != std::string::npos;
       at = log.find(kRelease, at + 1)) {
    ++releases_after;
  }
  EXPECT_LE(releases_after, one_processor ? 1 : 16) << log.substr(failed);
}

INSTANTIATE_TEST_SUITE_P(Processors, FailedOutput,
                         ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "One" : "All";
                         });

// On a host with more processors than a cpu_set_t holds, the kernel
// refuses to report the affinity mask into one (EINVAL, here injected by
// strace into the first ask). Kept to one processor, the tool must still
// see that and start no thread.
TEST_F(EndToEnd, AffinityMaskLargerThanACpuSetStillHolds) {
  SKIP_UNLESS_STRACE_RUNS_THE_TOOL();
  Bytes a = make_smf(2, 3000, 102);
  write_file(here("GAME.DAT"), concat({junk(100, 103), a}));
  Scratch trace_dir;
  const std::string trace = trace_dir.dir + "/trace";
  const std::string tool = tool_path();
  Expected want = outputs_in_order("GAME", {a});
  want.setup.in_child = [&tool, &trace] {
    keep_to_one_processor();
    exec_strace({"-o", trace, "-e", "trace=sched_getaffinity,/^clone", "-e",
                 "inject=sched_getaffinity:error=EINVAL:when=1"},
                {tool, "GAME.DAT"});
  };
  check_run({"GAME.DAT"}, want);
  const Bytes logged = read_file(trace);
  const std::string log(logged.begin(), logged.end());
  EXPECT_NE(log.find("INJECTED"), std::string::npos) << log;
  EXPECT_EQ(log.find("clone"), std::string::npos) << log;
}

// Closed standard descriptors are opened on the null device first: no
// output takes their numbers, so no message lands in an output.
class ClosedAtStart : public EndToEnd,
                      public ::testing::WithParamInterface<std::set<int>> {};

TEST_P(ClosedAtStart, OutputsStayExact) {
  SKIP_UNDER_LAUNCHER("descriptors closed by the caller");
  Bytes a = make_smf(2, 3000, 99);
  Bytes b = make_smf(1, 400, 100);
  Bytes c = make_smf_of_size(2048, 101);
  write_file(here("GAME.DAT"), concat({a, b, c}));
  Expected want = outputs_in_order("GAME", {a, b, c});
  want.setup.closed = GetParam();
  want.check_stderr = GetParam().count(2) == 0;
  check_run({"GAME.DAT"}, want);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ClosedAtStart,
    ::testing::Values(std::set<int>{0}, std::set<int>{1}, std::set<int>{2},
                      std::set<int>{0, 1}, std::set<int>{0, 2},
                      std::set<int>{1, 2}, std::set<int>{0, 1, 2}),
    [](const ::testing::TestParamInfo<std::set<int>>& info) {
      std::string label = "closed";
      for (int fd : info.param) label += "_" + std::to_string(fd);
      return label;
    });

// Where the input is cut, after the scan saw it whole and before the copy
// of the SMF the cut falls in.
struct ShrinkCase {
  const char* label;
  int track_bytes;    // of that SMF
  bool in_last_page;  // 3 bytes before its end, else in its middle
};

void PrintTo(const ShrinkCase& value, std::ostream* os) { *os << value.label; }

class InputShrinks : public EndToEnd,
                     public ::testing::WithParamInterface<ShrinkCase> {};

// The copy comes up short and the run fails, whether the bytes cut off
// span pages (a read of the mapping then faults) or lie in the last page,
// which the mapping still shows, as zeros.
// The length of the banner line, from a run in `cwd` that prints only it
// and the usage; 0 when it printed no line.
static size_t banner_line_size(const std::string& cwd) {
  RunResult probe = run_tool(cwd, {});
  size_t end = probe.err.find('\n');
  return end == std::string::npos ? 0 : end + 1;
}

// Whether the run `pid` has begun an output in `cwd`: opened a file there
// other than `input`, under no name or a temporary one, as it does just
// before the output's announcement.
static bool output_begun(pid_t pid, const std::string& cwd,
                         const std::string& input) {
  for (const std::string& target : open_files_of(pid)) {
    if (target.compare(0, cwd.size() + 1, cwd + "/") == 0 && target != input) {
      return true;
    }
  }
  return false;
}

TEST_P(InputShrinks, BeforeTheCopy) {
  SKIP_UNDER_LAUNCHER("pipe sizes");
  const size_t banner_size = banner_line_size(cwd_);
  ASSERT_GT(banner_size, 0u);

  const ShrinkCase& where = GetParam();
  Bytes a = make_smf(2, where.track_bytes, 91);
  Bytes b = make_smf(1, 500, 92);
  Bytes input = concat({junk(100, 93), a, b});
  write_file(here("GAME.DAT"), input);
  const size_t kKept = 100 + (where.in_last_page ? a.size() - 3 : a.size() / 2);

  // Standard error is a one-page pipe holding filler, with room for the
  // banner but not for the announcement after it: the tool stops in that
  // write, having begun GAME00.MID, until the input has been cut short.
  int gate[2];
  ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(gate[0], F_SETPIPE_SZ, 4096), 4096);
  ASSERT_GT(4096u, banner_size);
  std::string filler(4096 - banner_size, '.');
  ASSERT_EQ(write(gate[1], filler.data(), filler.size()),
            static_cast<ssize_t>(filler.size()));
  fcntl(gate[0], F_SETFL, O_NONBLOCK);

  std::string piped;
  bool cut = false;
  std::string cut_error;
  auto drain = [&]() {
    char block[4096];
    ssize_t got;
    while ((got = read(gate[0], block, sizeof block)) > 0) {
      piped.append(block, static_cast<size_t>(got));
    }
  };
  auto gatekeeper = [&](pid_t pid) {
    if (gate[1] >= 0) {
      close(gate[1]);  // the child holds its own copy
      gate[1] = -1;
    }
    if (!cut) {
      if (!output_begun(pid, cwd_, here("GAME.DAT"))) return;
      if (truncate(here("GAME.DAT").c_str(), static_cast<off_t>(kKept)) != 0) {
        cut_error = strerror(errno);
      }
      cut = true;
    }
    drain();
  };

  Expected want;
  want.status = 1;
  want.lines = {announce(0), kCannotReadInput};
  want.outputs["GAME.DAT"] = slice(input, 0, kKept);
  want.setup.timeout = 60;
  want.setup.stderr_fd = gate[1];
  want.collect_stderr = [&]() {
    drain();
    return piped.size() >= filler.size() ? piped.substr(filler.size()) : "";
  };
  want.setup.poll = gatekeeper;
  // With more processors, copying threads may fill both outputs before
  // the cut; filled from the whole input, they are then right to stand.
  want.setup.in_child = keep_to_one_processor;
  check_run({"GAME.DAT"}, want);
  close(gate[0]);
  if (gate[1] >= 0) close(gate[1]);
  EXPECT_TRUE(cut);
  EXPECT_EQ(cut_error, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cut, InputShrinks,
    ::testing::Values(ShrinkCase{"InTheMiddleOfALongSmf", 2 << 20, false},
                      ShrinkCase{"InTheLastPageOfAShortSmf", 4800, true}),
    [](const ::testing::TestParamInfo<ShrinkCase>& info) {
      return std::string(info.param.label);
    });

struct LostStderrCase {
  const char* label;
  bool closed_pipe;  // else /dev/full
  bool output_blocked;
};

void PrintTo(const LostStderrCase& value, std::ostream* os) {
  *os << value.label;
}

class LostStderr : public EndToEnd,
                   public ::testing::WithParamInterface<LostStderrCase> {};

TEST_P(LostStderr, KeepsTheOutcome) {
  SKIP_UNDER_LAUNCHER("/dev/full and pipes");
  // Messages that cannot be written are lost, but the run still ends as
  // it would have: complete, or failed with status 1.
  Bytes a = make_smf(2, 3000, 94);
  Bytes b = make_smf(1, 400, 95);
  write_file(here("GAME.DAT"), concat({a, b}));
  Expected want = outputs_in_order("GAME", {a, b});
  if (GetParam().output_blocked) {
    ASSERT_EQ(mkdir(here("GAME01.MID").c_str(), 0755), 0);
    want.outputs.erase("GAME01.MID");
    want.status = 1;
  }
  int fd = -1;
  if (GetParam().closed_pipe) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    fd = ends[1];
  } else {
    fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
  }
  want.setup.stderr_fd = fd;
  want.check_stderr = false;
  check_run({"GAME.DAT"}, want);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LostStderr,
    ::testing::Values(LostStderrCase{"closed_pipe", true, false},
                      LostStderrCase{"closed_pipe_and_failure", true, true},
                      LostStderrCase{"full_device", false, false},
                      LostStderrCase{"full_device_and_failure", false, true}),
    [](const ::testing::TestParamInfo<LostStderrCase>& info) {
      return std::string(info.param.label);
    });

TEST_F(EndToEnd, UnreadableProcMemAsInput) {
  SKIP_UNDER_LAUNCHER("/proc/self/mem");
  // Opens and positions, but reading offset 0 fails with EIO.
  Expected want;
  want.status = 1;
  want.lines = {kCannotReadInput};
  check_run({"/proc/self/mem"}, want);
}

}  // namespace
