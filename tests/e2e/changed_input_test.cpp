// An input changed under the run: an output never holds other bytes than
// those the scan accepted, and a run that cannot vouch for them ends as
// for any read error.
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

class ChangedInput : public EndToEnd {};

// The input is one SMF of 8 MiB, copied from the mapping 1 MiB a write on
// one processor. strace holds the second of those writes back by three
// seconds (the writes before it: the banner, the announcement, the first
// MiB); meanwhile the input is cut to 1.5 MiB and grown back, which leaves
// zeros from there on under a size that looks unchanged.
TEST_F(ChangedInput, CutAndGrownBackDuringACopyIsAReadFailure) {
  SKIP_UNLESS_STRACE_RUNS_THE_TOOL();
  const size_t kSize = 8 * 1024 * 1024;
  const off_t kCut = 3 * 512 * 1024;
  const Bytes smf = make_smf_of_size(kSize, 4);
  write_file(here("GAME.DAT"), smf);
  Bytes after = smf;
  std::fill(after.begin() + kCut, after.end(), 0);

  Expected want;
  want.status = 1;
  want.lines = {announce(0), kCannotReadInput};
  double announced_at = 0;
  bool changed = false;
  const std::string input = here("GAME.DAT");
  want.setup.poll = [&](pid_t strace_pid) {
    pid_t tool = first_child(strace_pid);
    if (changed || tool == 0) return;
    if (announced_at == 0) {
      if (stderr_so_far(tool).find(announce(0)) != std::string::npos) {
        announced_at = seconds_now();
      }
      return;
    }
    if (seconds_now() < announced_at + 0.5) return;
    ASSERT_EQ(truncate(input.c_str(), kCut), 0);
    ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(kSize)), 0);
    changed = true;
  };
  want.setup.in_child = [] {
    keep_to_one_processor();
    exec_strace({"-o", "/dev/null", "-e", "trace=write", "-e",
                 "inject=write:delay_enter=3000000:when=4"},
                {tool_path(), "GAME.DAT"});
  };
  want.add_expected = [&](Tree* expected) {
    (*expected)["cwd/GAME.DAT"] = file_entry(after);
  };
  check_run({"GAME.DAT"}, want);
  EXPECT_TRUE(changed);
}

}  // namespace
