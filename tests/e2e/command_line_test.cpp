// End-to-end: the program's name in the banner and the usage line, the
// command line it accepts, and the names of the outputs it writes.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

struct UsageCase {
  const char* label;
  std::vector<std::string> args;
};

void PrintTo(const UsageCase& value, std::ostream* os) { *os << value.label; }

class Usage : public EndToEnd,
              public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, PrintsUsageAndCreatesNothing) {
  write_file(here("GAME.DAT"), make_smf(2, 300));
  write_file(here("SONG.DAT"), make_smf(1, 300));
  Expected want;
  want.status = 1;
  want.lines = {kUsage};
  check_run(GetParam().args, want);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Usage,
    ::testing::Values(UsageCase{"none", {}},
                      UsageCase{"two", {"GAME.DAT", "SONG.DAT"}},
                      UsageCase{"three", {"GAME.DAT", "SONG.DAT", "GAME.DAT"}},
                      UsageCase{"missing_input", {"NOSUCH.DAT"}},
                      UsageCase{"missing_directory", {"nosuch/GAME.DAT"}},
                      UsageCase{"empty_name", {""}}),
    [](const ::testing::TestParamInfo<UsageCase>& info) {
      return std::string(info.param.label);
    });

struct Argv0Case {
  const char* argv0;
  const char* program_name;
};

void PrintTo(const Argv0Case& value, std::ostream* os) {
  *os << '"' << value.argv0 << '"';
}

class ProgramName : public EndToEnd,
                    public ::testing::WithParamInterface<Argv0Case> {};

TEST_P(ProgramName, IsArgv0AfterItsLastSeparator) {
  SKIP_UNDER_LAUNCHER("argument 0 set by the caller");
  Expected want;
  want.status = 1;
  want.lines = {kUsage};
  want.setup.argv0_kind = Argv0::Given;
  want.setup.argv0 = GetParam().argv0;
  want.program_name = GetParam().program_name;
  check_run({}, want);
}

INSTANTIATE_TEST_SUITE_P(
    Argv0, ProgramName,
    ::testing::Values(Argv0Case{"carve", "carve"},
                      Argv0Case{"C:\\GAMES\\SMFCARVE.EXE", "SMFCARVE.EXE"},
                      Argv0Case{"C:SMFCARVE", "SMFCARVE"},
                      Argv0Case{"/usr/bin/x:y\\z/smf.carve", "smf.carve"},
                      Argv0Case{"dir/", ""}, Argv0Case{"", ""}));

TEST_F(EndToEnd, NoArgumentsAtAllNotEvenArgv0) {
  SKIP_UNDER_LAUNCHER("argument 0 set by the caller");
  if (launched()) GTEST_SKIP() << "the emulator always passes argument 0";
  write_file(here("GAME.DAT"), make_smf(1, 100));
  Expected want;
  want.status = 1;
  want.lines = {kUsage};
  want.setup.argv0_kind = Argv0::Absent;
  check_run({}, want);
}

struct PathCase {
  const char* label;
  const char* arg;       // "@" stands for the scratch root
  const char* location;  // of the input, relative to the scratch root
};

void PrintTo(const PathCase& value, std::ostream* os) { *os << value.label; }

class InputPath : public EndToEnd,
                  public ::testing::WithParamInterface<PathCase> {};

TEST_P(InputPath, OutputsGoToTheCurrentDirectory) {
  const PathCase& path_case = GetParam();
  std::string location = root_ + "/" + path_case.location;
  std::string dir = location.substr(0, location.find_last_of('/'));
  for (size_t at = root_.size() + 1; at <= dir.size(); ++at) {
    if (at == dir.size() || dir[at] == '/') {
      mkdir(dir.substr(0, at).c_str(), 0755);
    }
  }
  Bytes a = make_smf(2, 500, 20);
  Bytes b = make_smf_of_size(3000, 21);
  write_file(location, concat({a, junk(9, 22), b}));
  std::string arg = path_case.arg;
  if (arg[0] == '@') arg = root_ + arg.substr(1);
  check_run({arg}, outputs_in_order("GAME", {a, b}));
}

INSTANTIATE_TEST_SUITE_P(
    Separators, InputPath,
    ::testing::Values(
        PathCase{"dot", "./GAME.DAT", "cwd/GAME.DAT"},
        PathCase{"subdirectory", "sub/GAME.DAT", "cwd/sub/GAME.DAT"},
        PathCase{"parent", "../GAME.DAT", "GAME.DAT"},
        PathCase{"absolute", "@/abs/GAME.DAT", "abs/GAME.DAT"},
        PathCase{"dotted_directory", "a.b/c.d/GAME.DAT",
                 "cwd/a.b/c.d/GAME.DAT"},
        PathCase{"doubled_slashes", "sub//GAME.DAT", "cwd/sub/GAME.DAT"}),
    [](const ::testing::TestParamInfo<PathCase>& info) {
      return std::string(info.param.label);
    });

struct StemCase {
  const char* input;
  const char* stem;
  bool posix_only;  // Windows drops a trailing dot; names beyond ASCII
};

void PrintTo(const StemCase& value, std::ostream* os) { *os << value.input; }

class Stem : public EndToEnd, public ::testing::WithParamInterface<StemCase> {};

TEST_P(Stem, NamesTheOutputs) {
  if (GetParam().posix_only) SKIP_UNDER_LAUNCHER("a name ending in a dot");
  Bytes a = make_smf(1, 100, 23);
  Bytes b = make_smf(3, 200, 24);
  write_file(here(GetParam().input), concat({a, b}));
  check_run({GetParam().input}, outputs_in_order(GetParam().stem, {a, b}));
}

INSTANTIATE_TEST_SUITE_P(
    InputNames, Stem,
    ::testing::Values(
        StemCase{"GAME.DAT", "GAME", false},
        StemCase{"MY.SONG.DAT", "MY", false},
        StemCase{"SOUNDTRK.BIN", "SOUNDT", false},
        StemCase{"TUNES", "TUNES", false},
        StemCase{"ABCDEF.G", "ABCDEF", false},
        StemCase{"ABCDEFG", "ABCDEF", false}, StemCase{"..X.Y", "..X", false},
        StemCase{".HIDDEN", ".HIDDE", false}, StemCase{"x.", "x", true},
        StemCase{"...", "...", true}, StemCase{"C:GAME.DAT", "GAME", true},
        StemCase{"MUSIC\\TUNE.DAT", "TUNE", true},
        // Six characters of any script, never part of one.
        StemCase{"a\u66f2\u96c6\u97f3\u4e50.DAT", "a\u66f2\u96c6\u97f3\u4e50",
                 true},
        StemCase{"\u66f2\u96c6\u97f3\u4e50\u66f2\u96c6\u97f3.DAT",
                 "\u66f2\u96c6\u97f3\u4e50\u66f2\u96c6", true},
        StemCase{"M\u00fcllerstra\u00dfe.mid", "M\u00fcller", true},
        StemCase{"\U0001F3B5\U0001F3B6tunes.bin", "\U0001F3B5\U0001F3B6tune",
                 true},
        // Not UTF-8: six bytes.
        StemCase{"M\xFCllerstra\xDF"
                 "e.mid",
                 "M\xFCller", true},
        StemCase{"\xE6\x9B\xB2\xE9\x9B\x86\xE9\x9F\xB3\xFF",
                 "\xE6\x9B\xB2\xE9\x9B\x86", true}),
    [](const ::testing::TestParamInfo<StemCase>& info) {
      std::string label;
      for (const char* c = info.param.input; *c; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (isalnum(byte)) {
          label += *c;
        } else if (byte < 0x80) {
          label += '_';
        } else {
          static const char kHex[] = "0123456789abcdef";
          label += 'x';
          label += kHex[byte >> 4];
          label += kHex[byte & 15];
        }
      }
      return label;
    });

TEST_F(EndToEnd, MoreThan32768Outputs) {
  const unsigned kCount = 32770;
  std::vector<Bytes> smfs;
  Bytes input;
  input.reserve(kCount * 26);
  for (unsigned i = 0; i < kCount; ++i) {
    smfs.push_back(tiny_smf(i % 0x7FFF));
    append(&input, smfs.back());
  }
  write_file(here("GAME.DAT"), input);
  Expected want = outputs_in_order("GAME", smfs);
  ASSERT_EQ(want.outputs.count("GAME32768.MID"), 1u);
  ASSERT_EQ(want.outputs.count("GAME32769.MID"), 1u);
  ASSERT_EQ(want.lines[32768], "now output #32768 SMF.");
  want.setup.timeout = 300;
  check_run({"GAME.DAT"}, want);
}

}  // namespace
