#include "tool_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#ifdef __linux__
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

#ifndef SMFCARVE_DEFAULT_BIN
#define SMFCARVE_DEFAULT_BIN "smfcarve"
#endif
#ifndef SMFCARVE_TOOL_EMULATOR
#define SMFCARVE_TOOL_EMULATOR ""
#endif

const char kUsage[] = "<usage line>";
const char kEndOfFile[] = "end of file.";
const char kCannotOpenOutput[] = "cannot open file for output.";
const char kCannotWriteOutput[] = "cannot write file for output.";
const char kCannotReadInput[] = "cannot read input file.";

std::string announce(uint64_t number) {
  return "now output #" + std::to_string(number) + " SMF.";
}

static std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

static const char* environment_launcher() {
  const char* text = getenv("SMFCARVE_LAUNCHER");
  return text && *text ? text : nullptr;
}

static const char* launcher_text() {
  if (const char* text = environment_launcher()) return text;
  return *SMFCARVE_TOOL_EMULATOR ? SMFCARVE_TOOL_EMULATOR : nullptr;
}

bool launched() { return launcher_text() != nullptr; }

bool posix_tool() { return environment_launcher() == nullptr; }

static std::vector<std::string> launcher_words() {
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

std::string program_base(const std::string& path) {
  size_t cut = path.find_last_of("\\:/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The name compared case-blind and without ".exe", for runs through a
// launcher.
static std::string folded(std::string name) {
  for (char& c : name) c = static_cast<char>(tolower(c));
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) {
    name.resize(name.size() - 4);
  }
  return name;
}

static std::string slurp(const std::string& path) {
  Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

double seconds_now() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// In the child: makes descriptor `target` a copy of `fd`, or closes it
// when it is to start closed. Returns false on failure.
static bool place(int fd, int target, const std::set<int>& closed) {
  if (closed.count(target)) return close(target) == 0 || errno == EBADF;
  return fd >= 0 && dup2(fd, target) >= 0;
}

// The words that start the tool for `setup`, the program to run first.
static std::vector<std::string> tool_words(const RunSetup& setup,
                                           const std::vector<std::string>& args,
                                           std::string* file) {
  std::vector<std::string> words = launcher_words();
  // The emulator of a cross build (qemu-user) gives the program it runs
  // argument 0 from its option -0.
  bool emulated = launched() && posix_tool();
  if (emulated && setup.argv0_kind == Argv0::Given) {
    words.push_back("-0");
    words.push_back(setup.argv0);
  }
  words.push_back(tool_path());
  *file = words[0];
  if (!emulated && setup.argv0_kind == Argv0::Given) words[0] = setup.argv0;
  if (setup.argv0_kind == Argv0::Absent) words.clear();
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// In the forked child: starts `file` with `argv` as from a shell, its
// output and errors into the files named, in `cwd`. Never returns.
[[noreturn]] static void exec_tool(const std::string& file,
                                   std::vector<char*>* argv,
                                   const std::string& cwd,
                                   const std::string& out_path,
                                   const std::string& err_path,
                                   const RunSetup& setup) {
  // Default dispositions, nothing blocked, whatever the test runner had.
  for (int signal_number :
       {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out =
      open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = setup.stderr_fd >= 0
                ? setup.stderr_fd
                : open(err_path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (!place(in, 0, setup.closed) || !place(out, 1, setup.closed) ||
      !place(err, 2, setup.closed) || chdir(cwd.c_str()) != 0) {
    _exit(126);
  }
  if (setup.in_child) setup.in_child();
  execvp(file.c_str(), argv->data());
  static const char kMessage[] = "tool_harness: exec failed\n";
  ssize_t ignored = write(2, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(127);
}

// Waits for the child `pid` within the setup's timeout, polling it, and
// sets how it ended in `*result`.
static void wait_for_tool(pid_t pid, const RunSetup& setup, RunResult* result) {
  double deadline = seconds_now() + setup.timeout;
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
      result->timed_out = true;
      break;
    }
    if (setup.poll) setup.poll(pid);
    usleep(1000);
  }
  if (!result->timed_out && WIFEXITED(wait_status)) {
    result->exited = true;
    result->status = WEXITSTATUS(wait_status);
  } else if (!result->timed_out && WIFSIGNALED(wait_status)) {
    result->signal = WTERMSIG(wait_status);
  }
}

static RunResult run_tool_once(const std::string& cwd,
                               const std::vector<std::string>& args,
                               const RunSetup& setup) {
  std::string file;
  std::vector<std::string> words = tool_words(setup, args, &file);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  Scratch capture;
  std::string out_path = capture.dir + "/stdout";
  std::string err_path = capture.dir + "/stderr";

  RunResult result;
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    return result;
  }
  if (pid == 0) exec_tool(file, &argv, cwd, out_path, err_path, setup);
  wait_for_tool(pid, setup, &result);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  return result;
}

// Whether Wine, now and then on a busy host, failed to load the program
// and fell back to its shell launcher, which found nothing to open: the
// tool never ran, so the run says nothing about it.
static bool wine_never_started_tool(const RunResult& result) {
  return launched() && !posix_tool() && result.exited && result.status != 0 &&
         result.out.find("ShellExecuteEx failed") != std::string::npos;
}

int processors_allowed_here() {
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return CPU_COUNT(&allowed);
  }
#endif
  return 1;
}

void keep_to_processors(int count) {
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t kept;
  CPU_ZERO(&kept);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&kept) < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &kept);
  }
  sched_setaffinity(0, sizeof kept, &kept);
#else
  (void)count;
#endif
}

void keep_to_one_processor() { keep_to_processors(1); }

RunResult run_tool(const std::string& cwd, const std::vector<std::string>& args,
                   const RunSetup& setup) {
  RunResult result = run_tool_once(cwd, args, setup);
  for (int retry = 0; retry < 3 && wine_never_started_tool(result); ++retry) {
    fprintf(stderr, "tool_harness: Wine did not start the tool; again\n");
    result = run_tool_once(cwd, args, setup);
  }
  return result;
}

std::vector<std::string> open_files_of(pid_t pid) {
  std::vector<std::string> targets;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : list_dir(dir)) {
    char target[4096];
    ssize_t length = readlink((dir + "/" + fd).c_str(), target, sizeof target);
    if (length > 0) targets.emplace_back(target, static_cast<size_t>(length));
  }
  return targets;
}

bool strace_works() {
  return system(
             "strace -o /dev/null -e inject=read:delay_exit=1 true "
             ">/dev/null 2>&1") == 0;
}

void exec_strace(const std::vector<std::string>& options,
                 const std::vector<std::string>& command) {
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  std::vector<const char*> argv = {"strace", "-f"};
  for (const std::string& word : options) argv.push_back(word.c_str());
  for (const std::string& word : command) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  execvp("strace", const_cast<char* const*>(argv.data()));
}

pid_t first_child(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/task/" +
                     std::to_string(pid) + "/children";
  FILE* file = fopen(path.c_str(), "r");
  if (!file) return 0;
  long child = 0;
  if (fscanf(file, "%ld", &child) != 1) child = 0;
  fclose(file);
  return static_cast<pid_t>(child);
}

std::string stderr_so_far(pid_t pid) {
  // Before its exec the child still has the caller's standard error,
  // which may be a pipe that nobody else writes to.
  std::string path = "/proc/" + std::to_string(pid) + "/fd/2";
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  return slurp(path);
}

#if defined(__linux__) && defined(O_TMPFILE)
bool refuse_unnamed_files() {
  // O_TMPFILE is O_DIRECTORY plus a bit of its own: that bit marks it.
  const uint32_t kUnnamedBit = O_TMPFILE & ~O_DIRECTORY;
  // The low half of the flags argument (argument 2 of openat, 1 of open).
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  const uint32_t kLow = 4;
#else
  const uint32_t kLow = 0;
#endif
  const uint32_t kArgs = offsetof(struct seccomp_data, args);
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 2, 0),
#ifdef __NR_open
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 3, 0),
#else
      BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),
#endif
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 2 * 8 + kLow),
      BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 1 * 8 + kLow),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kUnnamedBit),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kUnnamedBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog filter = {
      static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

bool unnamed_files_can_be_refused() {
  if (!posix_tool() || launched()) return false;  // not under an emulator
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (!refuse_unnamed_files()) _exit(1);
    int fd = open("/tmp", O_TMPFILE | O_WRONLY, 0600);
    _exit(fd < 0 && errno == EOPNOTSUPP ? 0 : 1);
  }
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}
#else
bool refuse_unnamed_files() { return false; }
bool unnamed_files_can_be_refused() { return false; }
#endif

static void snapshot_into(const std::string& root, const std::string& rel,
                          Tree* tree) {
  const uint64_t kContentLimit = 64u << 20;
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
  *ends_in_newline = true;
  while (from < text.size()) {
    size_t cut = text.find('\n', from);
    if (cut == std::string::npos) {
      lines.push_back(text.substr(from));
      *ends_in_newline = false;
      return lines;
    }
    std::string line = text.substr(from, cut - from);
    if (!posix_tool() && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    from = cut + 1;
  }
  return lines;
}

// Checks the banner and then exactly `expected` (kUsage stands for the
// usage line with the program's name).
static void expect_stderr(const std::string& err,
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

Bytes tiny_smf(unsigned division) {
  Bytes smf = header_chunk(0, 1, division);
  append(&smf, track_chunk(Bytes{0x00, 0xFF, 0x2F, 0x00}));
  return smf;
}

void EndToEnd::SetUp() {
  root_ = scratch_.dir;
  cwd_ = root_ + "/cwd";
  ASSERT_EQ(mkdir(cwd_.c_str(), 0755), 0);
}

// Drops from `err` the line that begins with `prefix`, one the host that
// runs the program printed of its own.
static void drop_host_line(std::string* err, const char* prefix) {
  size_t note = err->find(prefix);
  while (note != std::string::npos && note > 0 && (*err)[note - 1] != '\n') {
    note = err->find(prefix, note + 1);
  }
  if (note == std::string::npos) return;
  size_t line_end = err->find('\n', note);
  err->erase(note, line_end == std::string::npos ? std::string::npos
                                                 : line_end + 1 - note);
}

void EndToEnd::check_run(const std::vector<std::string>& args,
                         const Expected& want) {
  Tree expected = snapshot(root_);
  for (const auto& output : want.outputs) {
    expected["cwd/" + output.first] = file_entry(output.second);
  }
  for (const std::string& name : want.removed) expected.erase("cwd/" + name);

  // An emulator (Wine creates files in a large directory slowly) gets
  // more time.
  RunSetup setup = want.setup;
  if (launched()) setup.timeout *= 4;
  RunResult result = run_tool(cwd_, args, setup);
  if (want.collect_stderr) result.err = want.collect_stderr();
  if (launched()) {
    // The host's dynamic loader, now and then, asserts as the Wine process
    // it runs ends, after the program has.
    drop_host_line(&result.err, "Inconsistency detected by ld.so: ");
  }
  ASSERT_FALSE(result.timed_out)
      << "killed after " << setup.timeout << " s; end of stderr so far:\n"
      << result.err.substr(result.err.size() > 2000 ? result.err.size() - 2000
                                                    : 0);
  if (want.signal) {
    EXPECT_EQ(result.signal, want.signal)
        << "exited with status " << result.status << "; stderr:\n"
        << result.err.substr(0, 2000);
  } else {
    EXPECT_TRUE(result.exited)
        << "ended by signal " << result.signal << "; stderr:\n"
        << result.err.substr(0, 2000);
    EXPECT_EQ(result.status, want.status);
  }
  EXPECT_EQ(result.out, "") << "standard output is not used";
  if (want.signal && launched()) {
    // An emulator (qemu-user) reports the signal that ended its program
    // in a line of its own.
    drop_host_line(&result.err, "qemu: uncaught target signal");
  }
  if (want.check_stderr) {
    expect_stderr(
        result.err, want.lines,
        want.setup.argv0_kind == Argv0::Path ? nullptr : &want.program_name);
  }
  if (want.add_expected) want.add_expected(&expected);
  expect_tree(expected, snapshot(root_));
}
