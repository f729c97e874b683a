// Input names in any script given to the Windows build under Wine, under
// the ANSI code pages 1252 (Western) and 936 (Simplified Chinese): each
// must give the same outputs under the same names, cut after six
// characters (an emoji, a surrogate pair in UTF-16, being one), also when
// the path is longer than MAX_PATH and when the .exe itself has such a
// name.
//
// Wine takes its code page from LC_ALL, and the locale must exist on the
// host (.ci/windows-tests.sh builds it under LOCPATH). When
// SMFCARVE_CODE_PAGE_PROBE names code_page_probe.exe, each run first
// checks that the locale really gives the code page.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

struct CodePage {
  const char* number;  // as code_page_probe.exe prints it
  const char* locale;  // the LC_ALL that gives it under Wine
};

void PrintTo(const CodePage& code_page, std::ostream* out) {
  *out << code_page.number << " (" << code_page.locale << ")";
}

// Wine shows the host's root as drive Z:.
std::string windows_path(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Returns the number of UTF-16 units of the UTF-8 text `text`.
size_t utf16_length(const std::string& text) {
  size_t units = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Points SMFCARVE_BIN at another program for as long as it lives.
class ToolSwap {
 public:
  explicit ToolSwap(const std::string& program)
      : saved_(getenv("SMFCARVE_BIN")) {
    setenv("SMFCARVE_BIN", program.c_str(), 1);
  }
  ~ToolSwap() { setenv("SMFCARVE_BIN", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// Creates `path` and every directory above it below `root`.
void make_dirs(const std::string& root, const std::string& relative) {
  std::string path = root;
  size_t begin = 0;
  while (begin < relative.size()) {
    size_t end = relative.find('/', begin);
    if (end == std::string::npos) end = relative.size();
    path += "/" + relative.substr(begin, end - begin);
    ASSERT_TRUE(mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) << path;
    begin = end + 1;
  }
}

class WindowsNames : public EndToEnd,
                     public ::testing::WithParamInterface<CodePage> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_WINDOWS_TOOL();
    EndToEnd::SetUp();
    input_dir_ = root_ + "/in";
    ASSERT_EQ(mkdir(input_dir_.c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(expect_code_page());
  }

  // A setup whose runs get this code page.
  RunSetup under_code_page() const {
    RunSetup setup;
    std::string locale = GetParam().locale;
    setup.in_child = [locale] { setenv("LC_ALL", locale.c_str(), 1); };
    return setup;
  }

  void expect_code_page() {
    const char* probe = getenv("SMFCARVE_CODE_PAGE_PROBE");
    if (!probe || !*probe) return;
    RunResult run;
    {
      ToolSwap swap(probe);
      run = run_tool(cwd_, {}, under_code_page());
    }
    ASSERT_EQ(run.out, std::string(GetParam().number) + "\r\n")
        << "LC_ALL=" << GetParam().locale
        << " does not give this code page under Wine: is the locale there "
           "(locale -a, or localedef into LOCPATH)? stderr: "
        << run.err;
  }

  // Returns a copy of the .exe named `name`.
  std::string renamed_tool(const std::string& name) {
    std::string renamed = root_ + "/" + name;
    write_file(renamed, read_file(getenv("SMFCARVE_BIN")));
    EXPECT_EQ(chmod(renamed.c_str(), 0755), 0);
    return renamed;
  }

  // Removes everything the runs wrote into the current directory.
  void clear_current_directory() {
    for (const std::string& name : list_dir(cwd_)) remove_tree(here(name));
  }

  std::string input_dir_;
};

struct NameCase {
  const char* label;
  std::string directory;  // below the input directory, '/'-separated
  std::string file;       // the input's name
  std::string stem;       // the outputs' names before the number
};

TEST_P(WindowsNames, EveryNameGivesItsOutputs) {
  // Long enough that the full path passes MAX_PATH (260) by far.
  std::string long_directory;
  for (int i = 0; i < 5; ++i) {
    if (i) long_directory += "/";
    long_directory += "deep folder \u6df1\u5c42\u6587\u4ef6\u5939 " +
                      std::string(40, static_cast<char>('a' + i));
  }
  const std::vector<NameCase> cases = {
      {"Latin accents", "", "\u00c9l\u00e9gie.DAT", "\u00c9l\u00e9gie"},
      {"Latin past six", "", "M\u00fcllerstra\u00dfe.mid", "M\u00fcller"},
      {"CJK", "", "\u66f2\u96c6.DAT", "\u66f2\u96c6"},
      {"CJK after ASCII", "", "a\u66f2\u96c6\u97f3\u4e50.DAT",
       "a\u66f2\u96c6\u97f3\u4e50"},
      {"CJK past six", "",
       "\u66f2\u96c6\u97f3\u4e50\u6e38\u620f\u5408\u96c6.DAT",
       "\u66f2\u96c6\u97f3\u4e50\u6e38\u620f"},
      // Six units of UTF-16 would end inside the pair.
      {"emoji at the cut", "", "abcde\U0001F3B5x.DAT", "abcde\U0001F3B5"},
      {"emoji past six", "",
       "\U0001F3B5\U0001F3B6\U0001F3B5\U0001F3B6\U0001F3B5\U0001F3B6"
       "\U0001F3B5.DAT",
       "\U0001F3B5\U0001F3B6\U0001F3B5\U0001F3B6\U0001F3B5\U0001F3B6"},
      {"spaces", "", "my song.DAT", "my son"},
      {"spaces in the directory", "my games/saved songs", "\u00e9t\u00e9 2.DAT",
       "\u00e9t\u00e9 2"},
      {"path past MAX_PATH", long_directory, "\u66f2 long name.DAT",
       "\u66f2 long"},
  };
  const std::vector<Bytes> smfs = {make_smf(1, 300, 4), make_smf(3, 500, 7)};
  Bytes input = concat({junk(77, 2), smfs[0], junk(500, 3), smfs[1]});
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(make_dirs(input_dir_, c.directory));
    std::string relative =
        (c.directory.empty() ? "" : c.directory + "/") + c.file;
    write_file(input_dir_ + "/" + relative, input);
    std::string absolute = windows_path(input_dir_ + "/" + relative);
    std::string from_here = windows_path("../in/" + relative).substr(2);
    if (c.directory == long_directory) {
      ASSERT_GT(utf16_length(absolute), 260u);
    }
    for (const std::string& typed : {absolute, from_here}) {
      SCOPED_TRACE(typed);
      Expected want = outputs_in_order(c.stem, smfs);
      want.setup = under_code_page();
      check_run({typed}, want);
      clear_current_directory();
    }
  }
}

// The banner and the usage line carry the .exe's own name, written as
// UTF-8 when standard error is not a console.
TEST_P(WindowsNames, ProgramNameInAnyScript) {
  ToolSwap swap(renamed_tool("\u66f2\u96c6\U0001F3B5\u00e9.exe"));
  Expected want;
  want.status = 1;
  want.lines = {kUsage};
  want.setup = under_code_page();
  check_run({}, want);
  want = outputs_in_order("\u66f2\u96c6", {make_smf(1, 100, 3)});
  want.setup = under_code_page();
  write_file(input_dir_ + "/\u66f2\u96c6.DAT", make_smf(1, 100, 3));
  check_run({"..\\in\\\u66f2\u96c6.DAT"}, want);
}

// Appends what the terminal `master` (non-blocking) holds to `*received`.
void drain_terminal(int master, std::string* received) {
  char block[4096];
  for (;;) {
    ssize_t got = read(master, block, sizeof block);
    if (got > 0) {
      received->append(block, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Returns the text of `received` without the control sequences that
// Wine's console sends (ESC [ ... letter) and without carriage returns.
std::string shown_text(const std::string& received) {
  std::string text;
  for (size_t i = 0; i < received.size(); ++i) {
    if (received[i] == '\x1b' && i + 1 < received.size() &&
        received[i + 1] == '[') {
      i += 2;
      while (i < received.size() &&
             !isalpha(static_cast<unsigned char>(received[i]))) {
        ++i;
      }
    } else if (received[i] != '\r') {
      text += received[i];
    }
  }
  return text;
}

// On a console the name goes out as characters (WriteConsoleW), which
// Wine shows on the terminal in UTF-8; the same bytes written as bytes
// would come out through the console's code page, garbled. (No emoji
// here: Wine's console keeps one UTF-16 unit per cell and shows each half
// of a pair as U+FFFD.)
TEST_P(WindowsNames, ProgramNameShowsOnAConsole) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0) << strerror(errno);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0) << strerror(errno);
  fcntl(master, F_SETFD, FD_CLOEXEC);

  ToolSwap swap(renamed_tool("\u66f2\u96c6\u00e9\u00df.exe"));
  std::string received;
  Expected want;
  want.status = 1;
  want.lines = {kUsage};
  want.setup = under_code_page();
  want.setup.stderr_fd = terminal;
  want.setup.poll = [&](pid_t) { drain_terminal(master, &received); };
  want.collect_stderr = [&]() {
    drain_terminal(master, &received);
    return shown_text(received);
  };
  check_run({}, want);
  close(terminal);
  close(master);
}

INSTANTIATE_TEST_SUITE_P(CodePages, WindowsNames,
                         ::testing::Values(CodePage{"1252", "en_US.UTF-8"},
                                           CodePage{"936", "zh_CN.UTF-8"}),
                         [](const ::testing::TestParamInfo<CodePage>& info) {
                           return std::string("cp") + info.param.number;
                         });

}  // namespace
