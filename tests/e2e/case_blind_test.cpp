// End-to-end: an input whose name is an output's name but for its case.
// Where the file system ignores case (vfat through FUSE, whose two
// spellings give different inode numbers), the output would replace the
// input: the run refuses it as it refuses the input's own name. Where
// case counts, the two names are two files, and the older one is replaced
// as any other.
#include <sys/stat.h>

#include <string>

#include "gtest/gtest.h"
#include "mounts.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

struct CaseBlindCase {
  const char* label;
  bool fusefat;  // else the scratch directory, where case counts
};

void PrintTo(const CaseBlindCase& value, std::ostream* os) {
  *os << value.label;
}

class InputNamedLikeAnOutput
    : public EndToEnd,
      public ::testing::WithParamInterface<CaseBlindCase> {};

TEST_P(InputNamedLikeAnOutput, IsNeverReplaced) {
  SKIP_UNDER_LAUNCHER("FUSE mounts");
  const Bytes smf = tiny_smf(130);
  const Bytes input = concat({smf, tiny_smf(131)});
  std::string cwd = cwd_;
  Mount mount;
  if (GetParam().fusefat) {
    cwd = root_ + "/vfat";
    ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
    if (!mount.fusefat(root_ + "/vfat.img", 8, cwd)) {
      GTEST_SKIP() << "FUSE is not allowed here (" << mount.why() << ")";
    }
  }
  write_file(cwd + "/sample00.mid", input);
  RunResult result = run_tool(cwd, {"sample00.mid"});
  const std::string err = result.err;
  if (GetParam().fusefat) {
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(err.find(kCannotOpenOutput), std::string::npos) << err;
    EXPECT_EQ(err.find(announce(0)), std::string::npos) << err;
    EXPECT_EQ(read_file(cwd + "/sample00.mid"), input);
    EXPECT_EQ(list_dir(cwd).size(), 1u);
  } else {
    write_file(cwd + "/sample00.MID", bytes_of("older"));
    result = run_tool(cwd, {"sample00.mid"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(cwd + "/sample00.mid"), input);
    EXPECT_EQ(read_file(cwd + "/sample00.MID"), smf);
    EXPECT_EQ(read_file(cwd + "/sample01.MID"), tiny_smf(131));
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, InputNamedLikeAnOutput,
    ::testing::Values(CaseBlindCase{"CaseBlindVfatThroughFuse", true},
                      CaseBlindCase{"CaseSensitive", false}),
    [](const ::testing::TestParamInfo<CaseBlindCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
