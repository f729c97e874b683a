// Publishing outputs: what each kind of thing at an output's name becomes
// when an output is published over it or discarded, and that nothing but
// the name is ever written.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file_io.h"
#include "gtest/gtest.h"
#include "test_files.h"

namespace {

// Runs in "cwd" of a scratch directory, made the current one.
class OutputFileTest : public ::testing::Test {
 protected:
  // Works one level below the scratch directory, so that links to ../victim and ../nowhere leave
  // the current directory yet stay inside the scratch one.
  void SetUp() override {
    ASSERT_EQ(mkdir((scratch_.dir + "/cwd").c_str(), 0755), 0);
    ASSERT_EQ(chdir((scratch_.dir + "/cwd").c_str()), 0);
    write_file("INPUT.DAT", bytes_of("the input"));
    int fd = open("INPUT.DAT", O_RDONLY);
    ASSERT_GE(fd, 0);
    input_ = file_identity(fd);
    close(fd);
  }
  // The current directory belongs to the whole process, so it is left before scratch_ is
  // destroyed, which happens after TearDown.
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
        // Writing through this link would change victim, so publishing has to replace the link
        // itself.
        ASSERT_EQ(symlink("../victim", "OUT00.MID"), 0);
        break;
      case Taken::DanglingLink:
        // Opening this name with plain O_CREAT would follow the link and create ../nowhere, which
        // expect_outside_untouched looks for.
        ASSERT_EQ(symlink("../nowhere", "OUT00.MID"), 0);
        break;
    }
  }
  // Only the LinkOutside case makes victim, so only there is it read back; nowhere must be absent
  // in all four cases.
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
  // lstat looks at the name itself; stat would follow a link left in place and report victim as a
  // regular file.
  ASSERT_EQ(lstat("OUT00.MID", &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(read_file("OUT00.MID"), bytes_of("complete"));
  // The full listing also shows that no temporary name is left beside the output.
  EXPECT_EQ(list_dir("."),
            (std::vector<std::string>{"INPUT.DAT", "OUT00.MID"}));
  expect_outside_untouched();
}

TEST_P(Publish, DiscardLeavesTheNameAsItWas) {
  plant();
  std::vector<std::string> before = list_dir(".");
  // Read through the name, so for LinkOutside these are the bytes of victim.
  Bytes held = read_file("OUT00.MID");
  OutputFile output;
  ASSERT_TRUE(output_begin(&output, "OUT00.MID", input_));
  ASSERT_TRUE(file_write_fully(output.fd, "incomplete", 10));
  output_discard(&output);
  // The listing would reveal a leftover or lost name, but not changed contents; the comparison
  // after it covers those.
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
      // The label becomes part of the test's name, so it must be unique and hold only letters,
      // digits and underscores.
      return std::string(info.param.label);
    });

// HARD00.MID shares the input's inode and SOFT00.MID leads to it, so both are refused, although
// Publish shows that links leading elsewhere are accepted. The directory and the FIFO are refused
// for their kind.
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
    // A refused begin leaves no descriptor for the caller to close or discard.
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
  // Written and published in the opposite order to the begins, so any state shared by the two
  // outputs would put the wrong byte under A01.MID or let the discard disturb it.
  ASSERT_TRUE(file_write_fully(second.fd, "2", 1));
  ASSERT_TRUE(file_write_fully(first.fd, "1", 1));
  ASSERT_TRUE(output_publish(&second));
  output_discard(&first);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"A01.MID", "INPUT.DAT"}));
  EXPECT_EQ(read_file("A01.MID"), bytes_of("2"));
}

}  // namespace
