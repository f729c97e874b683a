// Runs the built smfcarve binary in a fresh scratch directory and checks
// everything a user sees: standard error line by line, an empty standard
// output, the exit status, and every file left in the directory tree.
//
// SMFCARVE_BIN names the binary (default: the one built beside this test);
// SMFCARVE_LAUNCHER, when set, is a command (words split on blanks) that
// runs it, e.g. "wine" for a Windows build. Cases that need a POSIX host
// (devices, /proc, FIFOs, terminals, links) skip under such a launcher. A
// cross build runs its own tool through the emulator it was built with
// (SMFCARVE_TOOL_EMULATOR, qemu-user): the tool is then still a POSIX
// program on this host and only the cases the emulator changes skip.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_files.h"

#ifndef SMFCARVE_DEFAULT_BIN
#define SMFCARVE_DEFAULT_BIN "smfcarve"
#endif
#ifndef SMFCARVE_TOOL_EMULATOR
#define SMFCARVE_TOOL_EMULATOR ""
#endif

namespace {

const char kUsage[] = "<usage line>";
const char kEndOfFile[] = "end of file.";
const char kCannotOpenOutput[] = "cannot open file for output.";
const char kCannotWriteOutput[] = "cannot write file for output.";
const char kCannotReadInput[] = "cannot read input file.";

std::string announce(uint64_t number) {
  return "now output #" + std::to_string(number) + " SMF.";
}

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

const char* environment_launcher() {
  const char* text = getenv("SMFCARVE_LAUNCHER");
  return text && *text ? text : nullptr;
}

const char* launcher_text() {
  if (const char* text = environment_launcher()) return text;
  return *SMFCARVE_TOOL_EMULATOR ? SMFCARVE_TOOL_EMULATOR : nullptr;
}

// The tool runs through some program, and so is slower.
bool launched() { return launcher_text() != nullptr; }

// The tool is a POSIX program on this host: run directly or through the
// emulator of a cross build, not through a launcher such as wine.
bool posix_tool() { return environment_launcher() == nullptr; }

std::vector<std::string> launcher_words() {
  std::vector<std::string> words;
  const char* text = launcher_text();
  if (!text) return words;
  std::string word;
  for (const char* c = text;; ++c) {
    if (*c == '\0' || isspace(static_cast<unsigned char>(*c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  // A launcher given by a relative path must survive the chdir.
  if (!words.empty() && words[0].find('/') != std::string::npos) {
    words[0] = absolute(words[0]);
  }
  return words;
}

std::string tool_path() {
  const char* text = getenv("SMFCARVE_BIN");
  return absolute(text && *text ? text : SMFCARVE_DEFAULT_BIN);
}

// The program names itself by the part of argv[0] after its last '\', ':'
// or '/'.
std::string program_base(const std::string& path) {
  size_t cut = path.find_last_of("\\:/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string folded(std::string name) {
  for (char& c : name) c = static_cast<char>(tolower(c));
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) {
    name.resize(name.size() - 4);
  }
  return name;
}

struct RunResult {
  bool timed_out = false;
  bool exited = false;  // ended by itself with an exit status
  int status = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

double seconds_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * now.tv_nsec;
}

// How argument 0 reaches the tool.
enum class Argv0 { Path, Given, Absent };

// Runs the tool with `args` in `cwd`, stdin from /dev/null, stdout and
// stderr captured apart. `poll` is called while the child runs. A child
// still running after `timeout` seconds is killed. With Argv0::Given the
// tool sees `argv0` as argument 0; with Argv0::Absent it gets no
// arguments at all.
RunResult run_tool(const std::string& cwd, const std::vector<std::string>& args,
                   double timeout, const std::function<void()>& poll,
                   Argv0 argv0_kind, const std::string& argv0, int stderr_fd) {
  std::vector<std::string> words = launcher_words();
  // The emulator of a cross build (qemu-user) gives the program it runs
  // argument 0 from its option -0.
  bool emulated = launched() && posix_tool();
  if (emulated && argv0_kind == Argv0::Given) {
    words.push_back("-0");
    words.push_back(argv0);
  }
  words.push_back(tool_path());
  std::string file = words[0];
  if (!emulated && argv0_kind == Argv0::Given) words[0] = argv0;
  if (argv0_kind == Argv0::Absent) words.clear();
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  std::string capture = make_temp_dir();
  std::string out_path = capture + "/stdout";
  std::string err_path = capture + "/stderr";

  RunResult result;
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    remove_tree(capture);
    return result;
  }
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = stderr_fd >= 0
                  ? stderr_fd
                  : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    execvp(file.c_str(), argv.data());
    static const char kMessage[] = "end_to_end_test: exec failed\n";
    ssize_t ignored = write(2, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(127);
  }

  double deadline = seconds_now() + timeout;
  int wait_status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << strerror(errno);
      break;
    }
    if (seconds_now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      result.timed_out = true;
      break;
    }
    if (poll) poll();
    usleep(1000);
  }
  if (!result.timed_out && WIFEXITED(wait_status)) {
    result.exited = true;
    result.status = WEXITSTATUS(wait_status);
  } else if (!result.timed_out && WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
  }
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  remove_tree(capture);
  return result;
}

// One entry of a directory tree, not following links. Contents are kept
// for files up to kContentLimit bytes; larger ones are compared by size.
struct Entry {
  char kind = '?';  // 'f' file, 'd' directory, 'l' link, 'p' FIFO, 'o' other
  uint64_t size = 0;
  bool has_content = false;
  Bytes content;
  std::string target;
};

typedef std::map<std::string, Entry> Tree;

const uint64_t kContentLimit = 64u << 20;

void snapshot_into(const std::string& root, const std::string& rel,
                   Tree* tree) {
  std::string path = rel.empty() ? root : root + "/" + rel;
  for (const std::string& name : list_dir(path)) {
    std::string child = rel.empty() ? name : rel + "/" + name;
    std::string child_path = root + "/" + child;
    struct stat info;
    Entry entry;
    if (lstat(child_path.c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      entry.kind = 'f';
      entry.size = static_cast<uint64_t>(info.st_size);
      if (entry.size <= kContentLimit) {
        entry.has_content = true;
        entry.content = read_file(child_path);
      }
    } else if (S_ISDIR(info.st_mode)) {
      entry.kind = 'd';
    } else if (S_ISLNK(info.st_mode)) {
      entry.kind = 'l';
      char target[4096];
      ssize_t length = readlink(child_path.c_str(), target, sizeof target);
      if (length > 0) entry.target.assign(target, static_cast<size_t>(length));
    } else if (S_ISFIFO(info.st_mode)) {
      entry.kind = 'p';
    } else {
      entry.kind = 'o';
    }
    (*tree)[child] = entry;
    if (entry.kind == 'd') snapshot_into(root, child, tree);
  }
}

Tree snapshot(const std::string& root) {
  Tree tree;
  snapshot_into(root, "", &tree);
  return tree;
}

Entry file_entry(const Bytes& content) {
  Entry entry;
  entry.kind = 'f';
  entry.size = content.size();
  entry.has_content = true;
  entry.content = content;
  return entry;
}

// Reports every difference between the expected and the actual tree.
void expect_tree(const Tree& expected, const Tree& actual) {
  int reported = 0;
  auto report = [&reported](const std::string& text) {
    if (++reported <= 20) ADD_FAILURE() << text;
  };
  for (const auto& item : expected) {
    auto found = actual.find(item.first);
    const Entry& want = item.second;
    if (found == actual.end()) {
      report("missing: " + item.first);
      continue;
    }
    const Entry& got = found->second;
    if (want.kind != got.kind) {
      report(item.first + ": kind " + got.kind + ", expected " + want.kind);
    } else if (want.kind == 'l' && want.target != got.target) {
      report(item.first + ": link to " + got.target + ", expected " +
             want.target);
    } else if (want.kind == 'f' && want.size != got.size) {
      report(item.first + ": " + std::to_string(got.size) +
             " bytes, expected " + std::to_string(want.size));
    } else if (want.kind == 'f' && want.has_content && got.has_content &&
               want.content != got.content) {
      size_t at = 0;
      while (want.content[at] == got.content[at]) ++at;
      report(item.first + ": content differs from byte " + std::to_string(at));
    }
  }
  for (const auto& item : actual) {
    if (expected.count(item.first) == 0) {
      report("unexpected: " + item.first + " (kind " + item.second.kind + ", " +
             std::to_string(item.second.size) + " bytes)");
    }
  }
  if (reported > 20) {
    ADD_FAILURE() << (reported - 20) << " more differences in the tree";
  }
}

std::vector<std::string> split_lines(const std::string& text,
                                     bool* ends_in_newline) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t cut = text.find('\n', from);
    if (cut == std::string::npos) {
      lines.push_back(text.substr(from));
      *ends_in_newline = false;
      return lines;
    }
    std::string line = text.substr(from, cut - from);
    // A Windows build may write CR LF through a text-mode stream.
    if (!posix_tool() && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    from = cut + 1;
  }
  *ends_in_newline = true;
  return lines;
}

// Checks the banner and then exactly `expected` (kUsage stands for the
// usage line with the program's name).
void expect_stderr(const std::string& err,
                   const std::vector<std::string>& expected,
                   const std::string* program_name) {
  bool ends_in_newline = true;
  std::vector<std::string> lines = split_lines(err, &ends_in_newline);
  EXPECT_TRUE(ends_in_newline) << "standard error does not end in a newline";
  ASSERT_FALSE(lines.empty()) << "no banner on standard error";

  const std::string& banner = lines[0];
  size_t blank = banner.find(' ');
  ASSERT_NE(blank, std::string::npos) << "banner: " << banner;
  std::string name = banner.substr(0, blank);
  std::string want_name = program_base(tool_path());
  if (program_name) {
    EXPECT_EQ(name, *program_name) << "banner: " << banner;
  } else if (!posix_tool()) {
    EXPECT_EQ(folded(name), folded(want_name)) << "banner: " << banner;
  } else {
    EXPECT_EQ(name, want_name) << "banner: " << banner;
  }
  EXPECT_NE(banner.find_first_not_of(' ', blank), std::string::npos)
      << "banner without a notice: " << banner;

  std::vector<std::string> want = expected;
  for (std::string& line : want) {
    if (line == kUsage) line = "usage : " + name + " [input file name]";
  }
  size_t got_count = lines.size() - 1;
  if (got_count != want.size()) {
    ADD_FAILURE() << "standard error has " << got_count
                  << " lines after the banner, expected " << want.size();
  }
  int reported = 0;
  for (size_t i = 0; i < want.size() || i < got_count; ++i) {
    std::string got_line = i < got_count ? lines[i + 1] : "<none>";
    std::string want_line = i < want.size() ? want[i] : "<none>";
    if (got_line != want_line && ++reported <= 10) {
      ADD_FAILURE() << "standard error line " << (i + 2) << ": \"" << got_line
                    << "\", expected \"" << want_line << "\"";
    }
  }
}

struct Expected {
  int status = 0;
  std::vector<std::string> lines;
  // Files the run writes into the current directory, by name.
  std::map<std::string, Bytes> outputs;
  // Names in the current directory the run removes.
  std::set<std::string> removed;
  double timeout = 120;
  // Argument 0 as the tool is to see it, and the program name that
  // follows from it.
  Argv0 argv0_kind = Argv0::Path;
  std::string argv0;
  std::string program_name;
  // When set, the tool's standard error is this descriptor, and the text
  // it got comes from `collect_stderr` after the run.
  int stderr_fd = -1;
  std::function<std::string()> collect_stderr;
  bool check_stderr = true;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir();
    cwd_ = root_ + "/cwd";
    ASSERT_EQ(mkdir(cwd_.c_str(), 0755), 0);
  }

  void TearDown() override { remove_tree(root_); }

  std::string here(const std::string& name) const { return cwd_ + "/" + name; }

  // Runs the tool on `args` and checks the whole result against `want`
  // and the tree as it was before the run.
  void check_run(const std::vector<std::string>& args, const Expected& want,
                 const std::function<void()>& poll = {}) {
    Tree expected = snapshot(root_);
    for (const auto& output : want.outputs) {
      expected["cwd/" + output.first] = file_entry(output.second);
    }
    for (const std::string& name : want.removed) expected.erase("cwd/" + name);

    // An emulator (Wine creates files in a large directory slowly) gets
    // more time.
    double timeout = launched() ? 4 * want.timeout : want.timeout;
    RunResult result = run_tool(cwd_, args, timeout, poll, want.argv0_kind,
                                want.argv0, want.stderr_fd);
    if (want.collect_stderr) result.err = want.collect_stderr();
    ASSERT_FALSE(result.timed_out)
        << "killed after " << timeout << " s; end of stderr so far:\n"
        << result.err.substr(result.err.size() > 2000 ? result.err.size() - 2000
                                                      : 0);
    EXPECT_TRUE(result.exited)
        << "ended by signal " << result.signal << "; stderr:\n"
        << result.err.substr(0, 2000);
    EXPECT_EQ(result.status, want.status);
    EXPECT_EQ(result.out, "") << "standard output is not used";
    if (want.check_stderr) {
      expect_stderr(
          result.err, want.lines,
          want.argv0_kind == Argv0::Path ? nullptr : &want.program_name);
    }
    expect_tree(expected, snapshot(root_));
  }

  std::string root_;
  std::string cwd_;
};

// Expected announcements and outputs for `smfs` written in order.
Expected outputs_in_order(const std::string& stem,
                          const std::vector<Bytes>& smfs) {
  Expected want;
  for (size_t i = 0; i < smfs.size(); ++i) {
    char name[64];
    snprintf(name, sizeof name, "%s%02zu.MID", stem.c_str(), i);
    want.outputs[name] = smfs[i];
    want.lines.push_back(announce(i));
  }
  want.lines.push_back(kEndOfFile);
  return want;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) append(&all, part);
  return all;
}

Bytes slice(const Bytes& bytes, size_t from, size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// A format 0 SMF of 26 bytes whose division field tells it apart.
Bytes tiny_smf(unsigned division) {
  Bytes smf = header_chunk(0, 1, division);
  append(&smf, track_chunk(Bytes{0x00, 0xFF, 0x2F, 0x00}));
  return smf;
}

#define SKIP_UNDER_LAUNCHER(why)                                      \
  do {                                                                \
    if (!posix_tool()) GTEST_SKIP() << "needs a POSIX host: " << why; \
  } while (0)

TEST_F(EndToEnd, OneFormat1FileAtOffset100) {
  // Two tracks; the second one's FF 2F 00 sits at offset 500.
  Bytes smf = header_chunk(1, 2);
  append(&smf, track_chunk(track_events(186, 3)));
  append(&smf, track_chunk(track_events(187, 4)));
  ASSERT_EQ(smf.size(), 403u);
  Bytes input = concat({junk(100, 2), smf, junk(77, 5)});
  ASSERT_EQ(input[500], 0xFF);
  write_file(here("GAME.DAT"), input);

  check_run({"GAME.DAT"}, outputs_in_order("GAME", {smf}));
}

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
  want.argv0_kind = Argv0::Given;
  want.argv0 = GetParam().argv0;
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
  want.argv0_kind = Argv0::Absent;
  check_run({}, want);
}

TEST_F(EndToEnd, CharacterDeviceAsInput) {
  SKIP_UNDER_LAUNCHER("/dev/null");
  // A device that can be positioned is read like a file: here it is empty.
  Expected want;
  want.lines = {kEndOfFile};
  check_run({"/dev/null"}, want);
}

struct NothingCase {
  const char* label;
  Bytes input;
};

void PrintTo(const NothingCase& value, std::ostream* os) { *os << value.label; }

class NothingFound : public EndToEnd,
                     public ::testing::WithParamInterface<NothingCase> {};

TEST_P(NothingFound, EndsCleanlyWithoutOutput) {
  write_file(here("GAME.DAT"), GetParam().input);
  Expected want;
  want.lines = {kEndOfFile};
  check_run({"GAME.DAT"}, want);
}

Bytes tracks_without_header() {
  Bytes bytes = junk(40, 8);
  append(&bytes, track_chunk(track_events(300, 9)));
  append(&bytes, junk(3000, 10));
  return bytes;
}

Bytes header_near_end() {
  // Fewer than 12 bytes from the tag on: format or count cannot be read.
  Bytes bytes = junk(2100, 11);
  append(&bytes, slice(header_chunk(0, 1), 0, 11));
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NothingFound,
    ::testing::Values(NothingCase{"empty", {}},
                      NothingCase{"junk", junk(5000, 7)},
                      NothingCase{"partial_tag_at_end", bytes_of("abcMTh")},
                      NothingCase{"tracks_without_header",
                                  tracks_without_header()},
                      NothingCase{"header_near_end", header_near_end()}),
    [](const ::testing::TestParamInfo<NothingCase>& info) {
      return std::string(info.param.label);
    });

TEST_F(EndToEnd, JoinedFiles) {
  Bytes a = make_smf(1, 3000, 1);
  Bytes b = make_smf(2, 100, 2);
  Bytes c = make_smf_of_size(26);
  Bytes d = make_smf(5, 700, 3);
  write_file(here("GAME.DAT"), concat({a, b, c, d}));
  check_run({"GAME.DAT"}, outputs_in_order("GAME", {a, b, c, d}));
}

TEST_F(EndToEnd, JunkBetweenAndAfterFiles) {
  Bytes a = make_smf(3, 1000, 4);
  Bytes b = make_smf_of_size(2048, 5);
  Bytes c = make_smf(1, 40, 6);
  write_file(here("GAME.DAT"), concat({junk(333, 1), a, junk(2000, 2), b,
                                       junk(5, 3), c, junk(4097, 4)}));
  check_run({"GAME.DAT"}, outputs_in_order("GAME", {a, b, c}));
}

class ExtentSize : public EndToEnd,
                   public ::testing::WithParamInterface<size_t> {};

TEST_P(ExtentSize, CopiedExactly) {
  Bytes smf = make_smf_of_size(GetParam(), 12);
  ASSERT_EQ(smf.size(), GetParam());
  write_file(here("GAME.DAT"), concat({junk(61, 13), smf, junk(10, 14)}));
  check_run({"GAME.DAT"}, outputs_in_order("GAME", {smf}));
}

INSTANTIATE_TEST_SUITE_P(AroundTheBlockSize, ExtentSize,
                         ::testing::Values(26, 2047, 2048, 2049, 4096, 6145));

// Larger than the input's read window: the copy crosses its boundaries.
INSTANTIATE_TEST_SUITE_P(Large, ExtentSize,
                         ::testing::Values(262144, 3 * 1048576 + 7));

TEST_F(EndToEnd, TagsSplitAcrossReadBoundaries) {
  // Each SMF has one tag or end-of-track event straddling a multiple of
  // 256 KiB, where reads of the input are likely to be cut.
  struct Split {
    int feature;    // 0 header tag, 1 first track tag, 2 end of track
    size_t before;  // bytes of it before the boundary
  };
  const Split splits[] = {{0, 1}, {0, 2}, {0, 3}, {1, 1},
                          {1, 2}, {1, 3}, {2, 1}, {2, 2}};
  const size_t kStep = 256 * 1024;
  Bytes input;
  std::vector<Bytes> smfs;
  for (size_t i = 0; i < sizeof splits / sizeof splits[0]; ++i) {
    Bytes smf = make_smf(2, 3000, 70 + static_cast<unsigned>(i));
    size_t feature_at = splits[i].feature == 0   ? 0
                        : splits[i].feature == 1 ? 14
                                                 : smf.size() - 3;
    size_t start = (i + 1) * kStep - splits[i].before - feature_at;
    ASSERT_GT(start, input.size() + 1);
    append(&input,
           junk(start - input.size() - 1, 80 + static_cast<unsigned>(i)));
    // A stray 'M' before the header: the tag begins at the second M.
    input.push_back('M');
    append(&input, smf);
    smfs.push_back(smf);
  }
  append(&input, junk(100, 90));
  write_file(here("GAME.DAT"), input);
  check_run({"GAME.DAT"}, outputs_in_order("GAME", smfs));
}

TEST_F(EndToEnd, ExistingOutputsOverwritten) {
  Bytes a = make_smf(2, 300, 15);
  Bytes b = make_smf(1, 5000, 16);
  write_file(here("GAME.DAT"), concat({a, junk(20, 17), b}));
  write_file(here("GAME00.MID"), junk(10000, 18));  // larger than its output
  write_file(here("GAME01.MID"), bytes_of("old"));  // smaller
  write_file(here("GAME02.MID"), junk(50, 19));     // not an output: kept
  check_run({"GAME.DAT"}, outputs_in_order("GAME", {a, b}));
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

struct CandidateCase {
  const char* label;
  Bytes input;
  std::vector<Bytes> outputs;
};

void PrintTo(const CandidateCase& value, std::ostream* os) {
  *os << value.label;
}

class Candidates : public EndToEnd,
                   public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(Candidates, OnlyCompleteFilesAreWritten) {
  write_file(here("GAME.DAT"), GetParam().input);
  check_run({"GAME.DAT"}, outputs_in_order("GAME", GetParam().outputs));
}

Bytes good_smf() { return make_smf(3, 1500, 30); }

Bytes track(size_t size, unsigned seed) {
  return track_chunk(track_events(size, seed));
}

CandidateCase rejected_then_good(const char* label, const Bytes& rejected) {
  return CandidateCase{
      label, concat({rejected, junk(7, 31), good_smf()}), {good_smf()}};
}

CandidateCase end_of_track_in_text_event() {
  // A text event holding FF 2F 00 ends the extent early.
  Bytes events = junk(50, 32);
  append(&events, Bytes{0x00, 0xFF, 0x01, 0x03, 0xFF, 0x2F, 0x00});
  size_t cut = 14 + 8 + events.size();
  append(&events, track_events(40, 33));
  Bytes smf = concat({header_chunk(0, 1), track_chunk(events)});
  return CandidateCase{"end_of_track_in_text_event",
                       concat({smf, good_smf()}),
                       {slice(smf, 0, cut), good_smf()}};
}

CandidateCase odd_header_lengths() {
  Bytes zero = make_smf(1, 80, 34);
  zero[7] = 0;  // header length 0
  Bytes ten = header_chunk(1, 2);
  ten[7] = 10;  // header length 10, four more bytes before the first track
  append(&ten, Bytes{1, 2, 3, 4});
  append(&ten, track(90, 35));
  append(&ten, track(91, 36));
  return CandidateCase{"odd_header_lengths", concat({zero, ten}), {zero, ten}};
}

Bytes unterminated_track() {
  Bytes smf = header_chunk(0, 1);
  Bytes events = junk(400, 37);
  append(&smf, track_chunk(events));
  return smf;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Candidates,
    ::testing::Values(
        rejected_then_good("format0_with_two_tracks",
                           concat({header_chunk(0, 2), track(50, 40),
                                   track(50, 41)})),
        rejected_then_good("format2",
                           concat({header_chunk(2, 1), track(50, 42)})),
        rejected_then_good("format1_without_tracks", header_chunk(1, 0)),
        rejected_then_good("format1_with_32768_tracks",
                           concat({header_chunk(1, 0x8000), track(50, 43)})),
        rejected_then_good("second_track_belongs_to_next_file",
                           concat({header_chunk(1, 2), track(60, 44)})),
        rejected_then_good("one_track_more_than_declared",
                           concat({header_chunk(1, 1), track(60, 45),
                                   track(60, 46)})),
        rejected_then_good("last_track_unterminated", unterminated_track()),
        CandidateCase{"surplus_track_at_the_end",
                      concat({good_smf(), header_chunk(1, 1), track(60, 47),
                              track(60, 48)}),
                      {good_smf()}},
        CandidateCase{"declared_track_missing_at_the_end",
                      concat({good_smf(), header_chunk(1, 2), track(60, 49)}),
                      {good_smf()}},
        CandidateCase{"unterminated_track_at_the_end",
                      concat({good_smf(), unterminated_track()}),
                      {good_smf()}},
        end_of_track_in_text_event(), odd_header_lengths()),
    [](const ::testing::TestParamInfo<CandidateCase>& info) {
      return std::string(info.param.label);
    });

TEST_F(EndToEnd, DiskFullRemovesTheIncompleteOutput) {
  SKIP_UNDER_LAUNCHER("/dev/full");
  Bytes a = make_smf(2, 3000, 50);
  Bytes b = make_smf(3, 2000, 51);
  Bytes c = make_smf_of_size(100, 52);
  write_file(here("GAME.DAT"), concat({a, junk(30, 53), b, c}));
  ASSERT_EQ(symlink("/dev/full", here("GAME01.MID").c_str()), 0);
  Expected want;
  want.status = 1;
  want.lines = {announce(0), announce(1), kCannotWriteOutput};
  want.outputs["GAME00.MID"] = a;
  want.removed = {"GAME01.MID"};
  check_run({"GAME.DAT"}, want);
}

TEST_F(EndToEnd, OutputNameTakenByADirectory) {
  Bytes a = make_smf(2, 3000, 54);
  Bytes b = make_smf(1, 200, 55);
  write_file(here("GAME.DAT"), concat({a, b, make_smf(1, 90, 56)}));
  ASSERT_EQ(mkdir(here("GAME01.MID").c_str(), 0755), 0);
  Expected want;
  want.status = 1;
  want.lines = {announce(0), kCannotOpenOutput};
  want.outputs["GAME00.MID"] = a;
  check_run({"GAME.DAT"}, want);
}

TEST_F(EndToEnd, InputIsItsOwnFirstOutput) {
  write_file(here("SOUNDT00.MID"), concat({junk(10, 57), make_smf(2, 900)}));
  Expected want;
  want.status = 1;
  want.lines = {kCannotOpenOutput};
  check_run({"SOUNDT00.MID"}, want);
}

TEST_F(EndToEnd, InputIsItsOwnSecondOutput) {
  Bytes a = make_smf(2, 2500, 58);
  write_file(here("SOUNDT01.MID"), concat({a, make_smf(1, 900, 59)}));
  Expected want;
  want.status = 1;
  want.lines = {announce(0), kCannotOpenOutput};
  want.outputs["SOUNDT00.MID"] = a;
  check_run({"SOUNDT01.MID"}, want);
}

struct LinkCase {
  const char* label;
  bool symbolic;
  bool output_is_link;  // else the input name is the link
};

void PrintTo(const LinkCase& value, std::ostream* os) { *os << value.label; }

class InputLinkedAsOutput : public EndToEnd,
                            public ::testing::WithParamInterface<LinkCase> {};

TEST_P(InputLinkedAsOutput, IsNotTruncated) {
  SKIP_UNDER_LAUNCHER("links");
  // TRACKS.DAT names the same file as its first output TRACKS00.MID.
  std::string real = here("TRACKS00.MID");
  std::string other = here("TRACKS.DAT");
  if (GetParam().output_is_link) std::swap(real, other);
  write_file(real, make_smf(1, 700, 60));
  int linked = GetParam().symbolic
                   ? symlink(program_base(real).c_str(), other.c_str())
                   : link(real.c_str(), other.c_str());
  ASSERT_EQ(linked, 0);
  Expected want;
  want.status = 1;
  want.lines = {kCannotOpenOutput};
  check_run({"TRACKS.DAT"}, want);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InputLinkedAsOutput,
    ::testing::Values(LinkCase{"hard", false, false},
                      LinkCase{"input_symbolic", true, false},
                      LinkCase{"output_symbolic", true, true}),
    [](const ::testing::TestParamInfo<LinkCase>& info) {
      return std::string(info.param.label);
    });

TEST_F(EndToEnd, OutputNameTakenByAFifoDoesNotHang) {
  SKIP_UNDER_LAUNCHER("FIFO");
  // Nobody reads the FIFO: a tool that opens it to write waits for ever.
  Bytes a = make_smf(2, 3000, 65);
  write_file(here("GAME.DAT"), concat({a, make_smf(1, 200, 66)}));
  ASSERT_EQ(mkfifo(here("GAME01.MID").c_str(), 0644), 0);
  Expected want;
  want.status = 1;
  want.lines = {announce(0), kCannotOpenOutput};
  want.outputs["GAME00.MID"] = a;
  want.timeout = 20;
  check_run({"GAME.DAT"}, want);
}

TEST_F(EndToEnd, InputShrinksBeforeTheCopy) {
  SKIP_UNDER_LAUNCHER("pipe sizes");
  // The banner's length, from a run that prints only it and the usage.
  RunResult probe = run_tool(cwd_, {}, 20, {}, Argv0::Path, "", -1);
  size_t banner_size = probe.err.find('\n');
  ASSERT_NE(banner_size, std::string::npos);
  ++banner_size;

  // Larger than the input's read window, so that the copy must read the
  // file again.
  Bytes a = make_smf(2, 2 << 20, 91);
  Bytes b = make_smf(1, 500, 92);
  Bytes input = concat({junk(100, 93), a, b});
  write_file(here("GAME.DAT"), input);
  const size_t kKept = 100 + a.size() / 2;

  // Standard error is a one-page pipe holding filler, with room for the
  // banner but not for the announcement after it: the tool stops in that
  // write, having created GAME00.MID, until the input has been cut short.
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
  auto gatekeeper = [&]() {
    if (gate[1] >= 0) {
      close(gate[1]);  // the child holds its own copy
      gate[1] = -1;
    }
    if (!cut) {
      if (!path_exists(here("GAME00.MID"))) return;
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
  want.timeout = 60;
  want.stderr_fd = gate[1];
  want.collect_stderr = [&]() {
    drain();
    return piped.size() >= filler.size() ? piped.substr(filler.size()) : "";
  };
  check_run({"GAME.DAT"}, want, gatekeeper);
  close(gate[0]);
  if (gate[1] >= 0) close(gate[1]);
  EXPECT_TRUE(cut);
  EXPECT_EQ(cut_error, "");
}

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
  want.stderr_fd = fd;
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

TEST_F(EndToEnd, DirectoryAsInput) {
  SKIP_UNDER_LAUNCHER("a directory opened as a file");
  ASSERT_EQ(mkdir(here("GAME.DAT").c_str(), 0755), 0);
  Expected want;
  want.status = 1;
  want.lines = {kCannotReadInput};
  check_run({"GAME.DAT"}, want);
}

TEST_F(EndToEnd, UnreadableProcMemAsInput) {
  SKIP_UNDER_LAUNCHER("/proc/self/mem");
  // Opens and positions, but reading offset 0 fails with EIO.
  Expected want;
  want.status = 1;
  want.lines = {kCannotReadInput};
  check_run({"/proc/self/mem"}, want);
}

TEST_F(EndToEnd, FifoAsInputDoesNotHang) {
  SKIP_UNDER_LAUNCHER("FIFO");
  ASSERT_EQ(mkfifo(here("GAME.DAT").c_str(), 0644), 0);
  Bytes smf = make_smf(2, 400, 61);
  std::string fifo = here("GAME.DAT");
  bool written = false;
  std::string writer_error;
  // The writer opens once the tool has opened its end, writes one SMF and
  // closes, so a tool that reads the pipe sees data and then its end.
  auto writer = [&]() {
    if (written || !writer_error.empty()) return;
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
      if (errno != ENXIO) writer_error = strerror(errno);
      return;
    }
    fcntl(fd, F_SETFL, 0);
    ssize_t put = write(fd, smf.data(), smf.size());
    if (put != static_cast<ssize_t>(smf.size()) && errno != EPIPE) {
      writer_error = strerror(errno);
    }
    close(fd);
    written = true;
  };
  void (*old_handler)(int) = signal(SIGPIPE, SIG_IGN);
  Expected want;
  want.status = 1;
  want.lines = {kCannotReadInput};
  want.timeout = 20;
  check_run({"GAME.DAT"}, want, writer);
  signal(SIGPIPE, old_handler);
  EXPECT_EQ(writer_error, "");
}

TEST_F(EndToEnd, TerminalAsInputDoesNotHang) {
  SKIP_UNDER_LAUNCHER("terminal");
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      !ptsname(master)) {
    if (master >= 0) close(master);
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  std::string terminal = ptsname(master);
  Expected want;
  want.status = 1;
  want.lines = {kCannotReadInput};
  want.timeout = 20;
  check_run({terminal}, want);
  close(master);
}

TEST_F(EndToEnd, SparseInputPastFourGiB) {
  const int64_t kTwoGiB = int64_t{1} << 31;
  const int64_t kFourGiB = int64_t{1} << 32;
  const int64_t kSize = kFourGiB + (int64_t{1} << 29);  // 4.5 GiB
  Bytes a = make_smf(2, 1000, 62);
  Bytes b = make_smf(1, 5000, 63);
  Bytes c = make_smf(3, 900, 64);
  const int64_t offsets[] = {0, kTwoGiB + 5, kFourGiB + 7};
  const Bytes* smfs[] = {&a, &b, &c};
  std::string input = here("DUMP.BIN");
  int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kSize), 0) << strerror(errno);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(pwrite(fd, smfs[i]->data(), smfs[i]->size(), offsets[i]),
              static_cast<ssize_t>(smfs[i]->size()));
  }
  ASSERT_EQ(close(fd), 0);
  Expected want = outputs_in_order("DUMP", {a, b, c});
  want.timeout = 300;
  check_run({"DUMP.BIN"}, want);
}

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
  want.timeout = 300;
  check_run({"GAME.DAT"}, want);
}

}  // namespace
