// Publishing outputs: what each kind of thing at an output's name becomes
// when an output is published over it or discarded, and that nothing but
// the name is ever written.
#include "output/publish.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/process.h"
#include "platform/terminal.h"

#if defined(__linux__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstddef>
#endif

#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "input/input_file.h"
#include "output/name.h"
#include "platform/file.h"
#include "test_files.h"

namespace {

// Runs in "cwd" of a scratch directory, made the current one.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((scratch_.dir + "/cwd").c_str(), 0755), 0);
    ASSERT_EQ(chdir((scratch_.dir + "/cwd").c_str()), 0);
    write_file("INPUT.DAT", bytes_of("the input"));
    int fd = open("INPUT.DAT", O_RDONLY);
    ASSERT_GE(fd, 0);
    input_ = file_identity(fd);
    close(fd);
  }
  void TearDown() override { ASSERT_EQ(chdir("/"), 0); }

  Scratch scratch_;
  FileIdentity input_;
};

enum class Taken { Nothing, File, LinkOutside, DanglingLink };

struct PublishCase {
  const char* label;
  Taken taken;
};

class Publish : public OutputFileTest,
                public ::testing::WithParamInterface<PublishCase> {
 protected:
  // Puts the case's thing at OUT00.MID; links lead out of the directory.
  void plant() {
    switch (GetParam().taken) {
      case Taken::Nothing:
        break;
      case Taken::File:
        write_file("OUT00.MID", bytes_of("older"));
        break;
      case Taken::LinkOutside:
        write_file(scratch_.dir + "/victim", bytes_of("victim"));
        ASSERT_EQ(symlink("../victim", "OUT00.MID"), 0);
        break;
      case Taken::DanglingLink:
        ASSERT_EQ(symlink("../nowhere", "OUT00.MID"), 0);
        break;
    }
  }
  void expect_outside_untouched() {
    if (GetParam().taken == Taken::LinkOutside) {
      EXPECT_EQ(read_file(scratch_.dir + "/victim"), bytes_of("victim"));
    }
    EXPECT_FALSE(path_exists(scratch_.dir + "/nowhere"));
  }
};

TEST_P(Publish, ReplacesTheNameWithTheCompleteFile) {
  plant();
  OutputFile output;
  ASSERT_TRUE(output_begin(&output, "OUT00.MID", input_));
  ASSERT_TRUE(file_write_fully(output.fd, "complete", 8));
  ASSERT_TRUE(output_publish(&output));
  struct stat info;
  ASSERT_EQ(lstat("OUT00.MID", &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(read_file("OUT00.MID"), bytes_of("complete"));
  EXPECT_EQ(list_dir("."),
            (std::vector<std::string>{"INPUT.DAT", "OUT00.MID"}));
  expect_outside_untouched();
}

TEST_P(Publish, DiscardLeavesTheNameAsItWas) {
  plant();
  std::vector<std::string> before = list_dir(".");
  Bytes held = read_file("OUT00.MID");
  OutputFile output;
  ASSERT_TRUE(output_begin(&output, "OUT00.MID", input_));
  ASSERT_TRUE(file_write_fully(output.fd, "incomplete", 10));
  output_discard(&output);
  EXPECT_EQ(list_dir("."), before);
  EXPECT_EQ(read_file("OUT00.MID"), held);
  expect_outside_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    AtTheName, Publish,
    ::testing::Values(PublishCase{"nothing", Taken::Nothing},
                      PublishCase{"file", Taken::File},
                      PublishCase{"link_outside", Taken::LinkOutside},
                      PublishCase{"dangling_link", Taken::DanglingLink}),
    [](const ::testing::TestParamInfo<PublishCase>& info) {
      return std::string(info.param.label);
    });

TEST_F(OutputFileTest, RefusesNamesThatCannotTakeAnOutput) {
  ASSERT_EQ(mkdir("DIR00.MID", 0755), 0);
  ASSERT_EQ(mkfifo("FIFO00.MID", 0644), 0);
  ASSERT_EQ(link("INPUT.DAT", "HARD00.MID"), 0);
  ASSERT_EQ(symlink("INPUT.DAT", "SOFT00.MID"), 0);
  std::vector<std::string> before = list_dir(".");
  for (const char* name :
       {"DIR00.MID", "FIFO00.MID", "HARD00.MID", "SOFT00.MID"}) {
    OutputFile output;
    EXPECT_FALSE(output_begin(&output, name, input_)) << name;
    EXPECT_EQ(output.fd, -1) << name;
  }
  EXPECT_EQ(list_dir("."), before);
  EXPECT_EQ(read_file("INPUT.DAT"), bytes_of("the input"));
}

TEST_F(OutputFileTest, SeveralOutputsAtOnceEachGetTheirOwnName) {
  // As a writer thread may hold one while the next is begun.
  OutputFile first, second;
  ASSERT_TRUE(output_begin(&first, "A00.MID", input_));
  ASSERT_TRUE(output_begin(&second, "A01.MID", input_));
  ASSERT_TRUE(file_write_fully(second.fd, "2", 1));
  ASSERT_TRUE(file_write_fully(first.fd, "1", 1));
  ASSERT_TRUE(output_publish(&second));
  output_discard(&first);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"A01.MID", "INPUT.DAT"}));
  EXPECT_EQ(read_file("A01.MID"), bytes_of("2"));
}

#if defined(__linux__) && defined(AT_EMPTY_PATH) && defined(__NR_linkat)
// In a child about to publish: makes every link of a descriptor itself
// (AT_EMPTY_PATH) fail as for a process without the privilege it takes.
bool refuse_links_by_descriptor() {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  const uint32_t kLow = 4;
#else
  const uint32_t kLow = 0;
#endif
  const uint32_t kFlags = offsetof(struct seccomp_data, args) + 4 * 8 + kLow;
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlags),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_EMPTY_PATH, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog filter = {
      static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

TEST_F(OutputFileTest, PublishesThroughProcWhereTheDescriptorCannotBeLinked) {
  write_file("OUT01.MID", bytes_of("older"));
  // 77: the refusal cannot be set up here (an emulator, no seccomp);
  // 1 + i: publishing output i failed.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!refuse_links_by_descriptor()) _exit(77);
    // The first link meets the refusal; the others go through /proc at
    // once. A free name, a taken one (a temporary name, then a rename),
    // and a free one again.
    const char* names[] = {"OUT00.MID", "OUT01.MID", "OUT02.MID"};
    for (int i = 0; i < 3; ++i) {
      OutputFile output;
      if (!output_begin(&output, names[i], input_) ||
          !file_write_fully(output.fd, names[i], 9) ||
          !output_publish(&output)) {
        _exit(1 + i);
      }
    }
    _exit(0);
  }
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(wait_status));
  if (WEXITSTATUS(wait_status) == 77) {
    GTEST_SKIP() << "needs a seccomp filter to refuse links by descriptor: "
                    "Linux, not under an emulator";
  }
  ASSERT_EQ(WEXITSTATUS(wait_status), 0)
      << "output " << WEXITSTATUS(wait_status) - 1;
  EXPECT_EQ(list_dir("."),
            (std::vector<std::string>{"INPUT.DAT", "OUT00.MID", "OUT01.MID",
                                      "OUT02.MID"}));
  for (const char* name : {"OUT00.MID", "OUT01.MID", "OUT02.MID"}) {
    EXPECT_EQ(read_file(name), bytes_of(name)) << name;
  }
}
#endif

TEST(OutputBegin, NeverOpensTheInputUnderItsOutputName) {
  Scratch scratch;
  ASSERT_EQ(chdir(scratch.dir.c_str()), 0);
  Bytes smf = make_smf(1, 40);
  write_file("SOUNDT00.MID", smf);
  InputFile input;
  ASSERT_EQ(input_file_open(&input, "SOUNDT00.MID", false),
            InputOpenResult::Opened);
  OutputFile output;
  EXPECT_FALSE(output_begin(
      &output, output_name_for_stem(output_stem("SOUNDT00.MID"), 0),
      input.identity));
  EXPECT_EQ(output.name, "SOUNDT00.MID");
  EXPECT_EQ(read_file("SOUNDT00.MID"), smf);
  // Reached through another name (a hard link), it is still the input.
  ASSERT_EQ(link("SOUNDT00.MID", "LINKED00.MID"), 0);
  EXPECT_FALSE(output_begin(&output,
                            output_name_for_stem(output_stem("LINKED.X"), 0),
                            input.identity));
  EXPECT_EQ(read_file("SOUNDT00.MID"), smf);
  // Any other existing file is replaced, once the new one is complete.
  write_file("OTHER00.MID", smf);
  ASSERT_TRUE(output_begin(
      &output, output_name_for_stem(output_stem("OTHER"), 0), input.identity));
  ASSERT_TRUE(file_write_fully(output.fd, "new", 3));
  EXPECT_EQ(read_file("OTHER00.MID"), smf);
  ASSERT_TRUE(output_publish(&output));
  EXPECT_EQ(read_file("OTHER00.MID"), bytes_of("new"));
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{
                               "LINKED00.MID", "OTHER00.MID", "SOUNDT00.MID"}));
  input_file_close(&input);
  ASSERT_EQ(chdir("/"), 0);
}

// An allocation that fails first gets the reserve back and tries again;
// one that fails after that ends the process as a failed run, never by an
// exception that nothing catches.
TEST(OutOfMemory, GivesBackTheReserveOnceThenEndsTheRun) {
  EXPECT_EXIT(
      {
        if (!process_prepare()) _Exit(2);
        std::new_handler handler = std::get_new_handler();
        if (!handler) _Exit(3);
        handler();
        write_standard_error("tried again\n", 12);
        handler();
        _Exit(4);
      },
      ::testing::ExitedWithCode(1),
      "^tried again\ncannot allocate memory\\.\n$");
}

}  // namespace
