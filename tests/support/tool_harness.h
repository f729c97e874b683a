// Runs the built smfcarve binary as a user runs it and checks everything
// the user sees: standard error line by line, an empty standard output,
// the exit status or the signal that ended it, and every file left in the
// directory tree.
//
// SMFCARVE_BIN names the binary (default: the one built beside the tests);
// SMFCARVE_LAUNCHER, when set, is a command (words split on blanks) that
// runs it, e.g. "wine" for a Windows build. Cases that need a POSIX host
// (devices, /proc, FIFOs, terminals, links, signals) skip under such a
// launcher. A cross build runs its own tool through the emulator it was
// built with (SMFCARVE_TOOL_EMULATOR, qemu-user): the tool is then still a
// POSIX program on this host and only the cases the emulator changes skip.
#ifndef SMFCARVE_TESTS_SUPPORT_TOOL_HARNESS_H_
#define SMFCARVE_TESTS_SUPPORT_TOOL_HARNESS_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_files.h"

// Stands for the usage line with the program's name in expected lines.
extern const char kUsage[];
extern const char kEndOfFile[];
extern const char kCannotOpenOutput[];
extern const char kCannotWriteOutput[];
extern const char kCannotReadInput[];

/// Returns the announcement line of output `number`.
std::string announce(uint64_t number);

/// Returns whether the tool runs through some program (a launcher or an
/// emulator), and so is slower.
bool launched();

/// Returns whether the tool is a POSIX program on this host: run directly
/// or through the emulator of a cross build, not through a launcher such
/// as wine.
bool posix_tool();

/// Returns the absolute path of the binary under test.
std::string tool_path();

/// Returns seconds on a clock that only moves forward, for timing runs.
double seconds_now();

/// Returns the part of `path` after its last '\', ':' or '/': the name
/// the program gives itself when invoked by `path`.
std::string program_base(const std::string& path);

#define SKIP_UNDER_LAUNCHER(why)                                      \
  do {                                                                \
    if (!posix_tool()) GTEST_SKIP() << "needs a POSIX host: " << why; \
  } while (0)

/// For a fixture's SetUp: skips the test unless the tool is the Windows
/// build run through a launcher, and requires SMFCARVE_BIN then.
#define SKIP_UNLESS_WINDOWS_TOOL()                                             \
  do {                                                                         \
    if (posix_tool()) {                                                        \
      GTEST_SKIP() << "runs only against the Windows build: set "              \
                      "SMFCARVE_LAUNCHER (wine) and SMFCARVE_BIN (the .exe), " \
                      "as .ci/windows-tests.sh does";                          \
    }                                                                          \
    const char* windows_bin = getenv("SMFCARVE_BIN");                          \
    ASSERT_TRUE(windows_bin&&* windows_bin) << "SMFCARVE_BIN is not set";      \
  } while (0)

/// How argument 0 reaches the tool.
enum class Argv0 { Path, Given, Absent };

/// How one run is set up, beyond its arguments.
struct RunSetup {
  double timeout = 120;  // seconds; the child is killed after that
  // Called about every millisecond while the child runs, with its id.
  std::function<void(pid_t)> poll;
  // With Argv0::Given the tool sees `argv0` as argument 0; with
  // Argv0::Absent it gets no arguments at all.
  Argv0 argv0_kind = Argv0::Path;
  std::string argv0;
  // When set, the tool's standard error is this descriptor instead of a
  // capture file.
  int stderr_fd = -1;
  // Standard descriptors (0, 1, 2) the tool starts with closed.
  std::set<int> closed;
  // Run in the child just before the exec (limits and the like).
  std::function<void()> in_child;
};

struct RunResult {
  bool timed_out = false;
  bool exited = false;  // ended by itself with an exit status
  int status = -1;
  int signal = 0;  // the signal that ended it, when it did not exit
  std::string out;
  std::string err;
};

/// Returns how many processors the calling process may run on.
int processors_allowed_here();

/// Keeps the calling process, and what it execs, to the first `count`
/// processors it may run on (all of them where it may run on fewer), for
/// in_child: on one the tool does everything on one thread, in turn; on two
/// it writes on a thread of its own.
void keep_to_processors(int count);

/// keep_to_processors(1).
void keep_to_one_processor();

/// Runs the tool with `args` in `cwd`: stdin from /dev/null, stdout and
/// stderr captured apart (unless `setup` says otherwise).
RunResult run_tool(const std::string& cwd, const std::vector<std::string>& args,
                   const RunSetup& setup = RunSetup());

/// Returns what the open descriptors of process `pid` lead to (Linux).
std::vector<std::string> open_files_of(pid_t pid);

/// Returns whether strace can hold back a traced program's calls here.
bool strace_works();

/// Skips a test that runs the tool under strace where it cannot: the tool
/// runs through a launcher or an emulator, or strace cannot hold back
/// calls here (a failure instead when CI is set).
#define SKIP_UNLESS_STRACE_RUNS_THE_TOOL()                              \
  do {                                                                  \
    if (!posix_tool() || launched()) {                                  \
      GTEST_SKIP() << "needs the tool run directly, under strace";      \
    }                                                                   \
    if (!strace_works()) {                                              \
      if (getenv("CI")) FAIL() << "strace cannot hold back calls here"; \
      GTEST_SKIP() << "strace cannot hold back calls here";             \
    }                                                                   \
  } while (0)

/// In a child about to run the tool (for in_child): execs `strace -f`
/// with `options` on `command`, with LeakSanitizer off, which cannot run
/// under a tracer. Returns only when the exec failed.
void exec_strace(const std::vector<std::string>& options,
                 const std::vector<std::string>& command);

/// Returns the first child of process `pid` (the tool under strace), or 0.
pid_t first_child(pid_t pid);

/// Returns what process `pid` has written to its standard error so far,
/// when that is the capture file.
std::string stderr_so_far(pid_t pid);

/// In a child about to exec the tool: makes every open of an unnamed file
/// (O_TMPFILE) fail as on a file system without them, so that the tool
/// takes its fallback. Returns false when this cannot be done here.
bool refuse_unnamed_files();

/// Returns whether refuse_unnamed_files works on this host (Linux with
/// seccomp, the tool not emulated).
bool unnamed_files_can_be_refused();

/// Returns the lines of `text`; under a launcher a CR before each newline
/// is dropped (a Windows build may write CR LF). `*ends_in_newline` tells
/// whether the last line was complete.
std::vector<std::string> split_lines(const std::string& text,
                                     bool* ends_in_newline);

/// One entry of a directory tree, not following links. Contents are kept
/// for files up to 64 MiB; larger ones are compared by size.
struct Entry {
  char kind = '?';  // 'f' file, 'd' directory, 'l' link, 'p' FIFO, 'o' other
  uint64_t size = 0;
  bool has_content = false;
  Bytes content;
  std::string target;
};

typedef std::map<std::string, Entry> Tree;

/// Returns every entry below `root`, by path relative to it.
Tree snapshot(const std::string& root);

/// Returns the entry of a regular file holding `content`.
Entry file_entry(const Bytes& content);

/// Reports every difference between the expected and the actual tree.
void expect_tree(const Tree& expected, const Tree& actual);

/// What a run must do.
struct Expected {
  int status = 0;
  int signal = 0;  // when set, the run must end by this signal instead
  std::vector<std::string> lines;  // after the banner
  // Files the run writes into the current directory, by name.
  std::map<std::string, Bytes> outputs;
  // Names in the current directory the run removes.
  std::set<std::string> removed;
  // The program name that argument 0 gives (with Argv0::Given/Absent).
  std::string program_name;
  // When set, the text the tool wrote to stderr comes from here after the
  // run (for runs whose stderr is not the capture file).
  std::function<std::string()> collect_stderr;
  bool check_stderr = true;
  RunSetup setup;
  // Called on the expected tree after the run, before it is compared: for
  // files the setup makes in the child, named after its process id.
  std::function<void(Tree*)> add_expected;
};

/// Expected announcements, outputs and end for `smfs` written in order
/// under `stem`.
Expected outputs_in_order(const std::string& stem,
                          const std::vector<Bytes>& smfs);

Bytes concat(const std::vector<Bytes>& parts);
Bytes slice(const Bytes& bytes, size_t from, size_t to);

/// Returns a format 0 SMF of 26 bytes whose division field tells it apart.
Bytes tiny_smf(unsigned division);

/// A scratch root holding the current directory of the run, "cwd".
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;

  std::string here(const std::string& name) const { return cwd_ + "/" + name; }

  // Runs the tool on `args` and checks the whole result against `want`
  // and the tree as it was before the run.
  void check_run(const std::vector<std::string>& args, const Expected& want);

  Scratch scratch_;
  std::string root_;
  std::string cwd_;
};

#endif  // SMFCARVE_TESTS_SUPPORT_TOOL_HARNESS_H_
