// End-to-end: a nearly full disk gets the same outputs and the same end
// on one processor and on all. Outputs filled ahead by copying threads
// must never take room that an output before them, written alone, would
// have had. Loop-mounted images of a few MiB, filled to levels around
// where the outputs run out of room; skipped where loop mounts are not
// allowed; vfat also through FUSE (fusefat), skipped where FUSE is not.
// ext4 without delayed allocation: with it, the room an output takes
// depends on when the kernel happens to write data back, for any run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "mounts.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

// What a run left: its status, its messages and the outputs.
struct RunOutcome {
  int status = -1;
  std::string err;
  Tree outputs;
};

class NearlyFullDisk : public EndToEnd,
                       public ::testing::WithParamInterface<const char*> {
 protected:
  // Mounts a fresh 6 MiB image, fills it to `room` free KiB and runs the
  // tool on `input` there, on one processor or on all.
  RunOutcome run_at(const std::string& input, int64_t room_kib,
                    bool one_processor, std::string* skip) {
    RunOutcome outcome;
    const std::string at = root_ + "/disk";
    mkdir(at.c_str(), 0755);
    Mount mount;
    const std::string type = GetParam();
    const std::string image = root_ + "/disk.img";
    unlink(image.c_str());
    if (!(type == "fusefat" ? mount.fusefat(image, 6, at)
                            : mount.loop(image, type, 6, at,
                                         type == "ext4" ? "nodelalloc" : ""))) {
      *skip = mount.why();
      return outcome;
    }
    struct statvfs info;
    if (statvfs(at.c_str(), &info) != 0) {
      *skip = "statvfs";
      return outcome;
    }
    const int64_t free_kib =
        static_cast<int64_t>(info.f_bavail) * info.f_frsize / 1024;
    const int64_t filler_kib = free_kib - room_kib;
    if (filler_kib > 0) {
      const int fd = open((at + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
      std::vector<char> block(1024, 1);
      for (int64_t i = 0; i < filler_kib; ++i) {
        if (write(fd, block.data(), block.size()) != 1024) break;
      }
      fsync(fd);
      close(fd);
    }
    // Mounted again, an ext4 counts the room left the same way for every
    // run: right after the filler, journal commits still under way moved
    // it by an output from one run to the next.
    if (type != "fusefat" && !mount.remount_loop()) {
      *skip = mount.why();
      return outcome;
    }
    RunSetup setup;
    setup.in_child = [one_processor] {
      if (one_processor) keep_to_one_processor();
    };
    RunResult result = run_tool(at, {input}, setup);
    outcome.status = result.status;
    outcome.err = result.err;
    outcome.outputs = snapshot(at);
    outcome.outputs.erase("filler");
    outcome.outputs.erase("lost+found");
    return outcome;
  }
};

TEST_P(NearlyFullDisk, GetsTheSameOnOneProcessorAsOnAll) {
  SKIP_UNDER_LAUNCHER("loop mounts");
  if (processors_allowed_here() < 3) {
    GTEST_SKIP() << "needs 3 processors or more for the copying threads";
  }
  // Sixty SMFs of about 100 KiB, each a little longer than the last.
  std::vector<Bytes> smfs;
  for (unsigned i = 0; i < 60; ++i) {
    Bytes events;
    for (unsigned n = 0; n < 25000 + i * 37; ++n) {
      append(&events, Bytes{0x00, 0x90, 0x40, 0x40});
    }
    append(&events, Bytes{0x00, 0xFF, 0x2F, 0x00});
    Bytes smf = header_chunk(0, 1, 96 + i);
    append(&smf, track_chunk(events));
    smfs.push_back(smf);
  }
  const std::string input = root_ + "/FULL.DAT";
  write_file(input, concat(smfs));
  int differ = 0;
  int unsettled = 0;
  int levels = 0;
  for (int64_t room = 1500; room <= 3000; room += 37) {
    std::string skip;
    RunOutcome one = run_at(input, room, true, &skip);
    if (!skip.empty()) GTEST_SKIP() << "cannot mount here (" << skip << ")";
    RunOutcome all = run_at(input, room, false, &skip);
    ASSERT_TRUE(skip.empty()) << skip;
    ++levels;
    // The disk runs out before the input does: the run must fail.
    EXPECT_EQ(one.status, 1) << room << " KiB free";
    if (one.status != all.status || one.err != all.err) {
      // A level where the file system itself gives runs different room
      // (a busy host delays its commits) is not the threads' doing: both
      // settings run again, and the level counts only where each setting
      // then ends as it did and the two still differ.
      RunOutcome one_again = run_at(input, room, true, &skip);
      RunOutcome all_again = run_at(input, room, false, &skip);
      ASSERT_TRUE(skip.empty()) << skip;
      if (one_again.err != one.err || all_again.err != all.err) {
        ++unsettled;
        continue;
      }
      ++differ;
      ADD_FAILURE() << room << " KiB free: one processor ended with "
                    << one.status << " after\n"
                    << one.err << "all of them with " << all.status
                    << " after\n"
                    << all.err;
      continue;
    }
    expect_tree(one.outputs, all.outputs);
  }
  EXPECT_EQ(differ, 0) << "of " << levels << " fill levels";
  // The file system's own variation is rare: most levels must be settled.
  EXPECT_LE(unsettled, levels / 4) << "of " << levels << " fill levels";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, NearlyFullDisk,
                         ::testing::Values("ext4", "vfat", "fusefat"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
