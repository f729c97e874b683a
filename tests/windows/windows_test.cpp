// End-to-end cases that only make sense for the Windows build, run through
// a launcher such as Wine: DOS paths, the .exe's own name in the usage
// line, 64-bit offsets and binary mode through the C runtime, the
// same-file guard on a case-insensitive file system, and the threads and
// the mapped input of the Windows platform layer.
//
// SMFCARVE_BIN names the .exe and SMFCARVE_LAUNCHER the program that runs
// it ("wine"); without a launcher every case is skipped.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

// One run as these cases look at it: status (-1 when the process did not
// exit by itself), standard error split into lines, standard output.
struct WindowsRun {
  int status;
  std::vector<std::string> lines;
  std::string out;
};

WindowsRun run_windows_tool(const std::string& cwd,
                            const std::vector<std::string>& args) {
  RunSetup setup;
  setup.timeout = 600;  // Wine is slow to start and to create files
  RunResult result = run_tool(cwd, args, setup);
  WindowsRun run;
  run.status = result.exited ? result.status : -1;
  bool ends_in_newline = true;
  run.lines = split_lines(result.err, &ends_in_newline);
  run.out = result.out;
  return run;
}

// Wine shows the host's root as drive Z:.
std::string windows_path(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string banner_name(const std::vector<std::string>& lines) {
  if (lines.empty()) return "<no banner>";
  return lines[0].substr(0, lines[0].find(' '));
}

// The inputs lie in "in" beside the current directory of the run.
class WindowsTest : public EndToEnd {
 protected:
  void SetUp() override {
    SKIP_UNLESS_WINDOWS_TOOL();
    EndToEnd::SetUp();
    input_dir_ = root_ + "/in";
    work_dir_ = cwd_;
    ASSERT_EQ(mkdir(input_dir_.c_str(), 0755), 0);
  }

  std::string input_dir_, work_dir_;
};

// Three SMFs with junk between them, holding the bytes a text-mode stream
// would alter: CR LF, a lone LF, and ^Z, which ends a text-mode read.
struct Sample {
  Bytes input;
  std::vector<Bytes> smfs;
};

Sample make_sample() {
  Sample sample;
  Bytes text_bytes = {0x0D, 0x0A, 0x0A, 0x1A, 0x0D, 0x00, 0x1A, 0x0A};
  Bytes odd_track = text_bytes;
  append(&odd_track, Bytes{0x00, 0xFF, 0x2F, 0x00});
  Bytes odd_smf = header_chunk(0, 1);
  append(&odd_smf, track_chunk(odd_track));
  sample.smfs = {odd_smf, make_smf(2, 3000, 5), make_smf_of_size(2048, 9)};
  sample.input = text_bytes;
  for (const Bytes& smf : sample.smfs) {
    append(&sample.input, smf);
    append(&sample.input, junk(100, 3));
    append(&sample.input, text_bytes);
  }
  return sample;
}

void expect_complete_run(const WindowsRun& run, size_t outputs) {
  ASSERT_EQ(run.lines.size(), outputs + 2);
  EXPECT_EQ(banner_name(run.lines), "smfcarve.exe");
  for (size_t i = 0; i < outputs; ++i) {
    EXPECT_EQ(run.lines[i + 1], "now output #" + std::to_string(i) + " SMF.");
  }
  EXPECT_EQ(run.lines.back(), "end of file.");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
}

TEST_F(WindowsTest, InputTypedAsWindowsPathWritesIntoCurrentDirectory) {
  Sample sample = make_sample();
  write_file(input_dir_ + "/GAME.DAT", sample.input);
  struct Case {
    const char* label;
    std::string typed;
  };
  const Case cases[] = {
      {"drive and backslashes", windows_path(input_dir_ + "/GAME.DAT")},
      {"drive and slashes", "Z:" + input_dir_ + "/GAME.DAT"},
      {"relative with backslashes", "..\\in\\GAME.DAT"},
      {"drive-relative on the current drive", "Z:..\\in\\GAME.DAT"},
      {"extended-length form",
       "\\\\?\\" + windows_path(input_dir_ + "/GAME.DAT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WindowsRun run = run_windows_tool(work_dir_, {c.typed});
    expect_complete_run(run, sample.smfs.size());
    ASSERT_EQ(
        list_dir(work_dir_),
        (std::vector<std::string>{"GAME00.MID", "GAME01.MID", "GAME02.MID"}));
    for (size_t i = 0; i < sample.smfs.size(); ++i) {
      EXPECT_EQ(read_file(work_dir_ + "/GAME0" + std::to_string(i) + ".MID"),
                sample.smfs[i])
          << "output " << i;
    }
    EXPECT_EQ(list_dir(input_dir_), std::vector<std::string>{"GAME.DAT"});
    EXPECT_EQ(read_file(input_dir_ + "/GAME.DAT"), sample.input);
    for (const std::string& name : list_dir(work_dir_)) {
      unlink((work_dir_ + "/" + name).c_str());
    }
  }
}

TEST_F(WindowsTest, ExistingOutputIsReplacedInBinaryMode) {
  Sample sample = make_sample();
  write_file(input_dir_ + "/GAME.DAT", sample.input);
  // Longer than the new content, and with CR LF that must not survive.
  Bytes stale(10000, 0x0A);
  write_file(work_dir_ + "/GAME00.MID", stale);
  WindowsRun run =
      run_windows_tool(work_dir_, {windows_path(input_dir_ + "/GAME.DAT")});
  expect_complete_run(run, sample.smfs.size());
  EXPECT_EQ(read_file(work_dir_ + "/GAME00.MID"), sample.smfs[0]);
}

// The number goes through the C runtime's printf, whose 64-bit
// conversions differ between Windows runtimes.
TEST_F(WindowsTest, NumbersPastTwoDigitsNameTheOutputs) {
  const size_t kCount = 102;
  Bytes input;
  for (size_t i = 0; i < kCount; ++i) {
    append(&input, make_smf_of_size(26 + i, static_cast<unsigned>(i)));
  }
  write_file(input_dir_ + "/GAME.DAT", input);
  WindowsRun run =
      run_windows_tool(work_dir_, {windows_path(input_dir_ + "/GAME.DAT")});
  expect_complete_run(run, kCount);
  EXPECT_EQ(list_dir(work_dir_).size(), kCount);
  EXPECT_EQ(read_file(work_dir_ + "/GAME09.MID"), make_smf_of_size(35, 9));
  EXPECT_EQ(read_file(work_dir_ + "/GAME99.MID"), make_smf_of_size(125, 99));
  EXPECT_EQ(read_file(work_dir_ + "/GAME101.MID"), make_smf_of_size(127, 101));
}

TEST_F(WindowsTest, UsageLineNamesTheExe) {
  // Two matches for the pattern: expanded or not, it is no single input.
  write_file(input_dir_ + "/GAME.DAT", make_smf(1, 100));
  write_file(input_dir_ + "/MORE.DAT", make_smf(1, 100));
  struct Case {
    const char* label;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"no argument", {}},
      {"two arguments", {"GAME.DAT", "GAME.DAT"}},
      {"missing input", {"Z:\\no\\such\\GAME.DAT"}},
      {"pattern left unexpanded", {"..\\in\\*.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WindowsRun run = run_windows_tool(work_dir_, c.args);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(banner_name(run.lines), "smfcarve.exe");
    EXPECT_EQ(run.lines[1], "usage : smfcarve.exe [input file name]");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(list_dir(work_dir_), std::vector<std::string>{});
  }
}

// Returns `text` as the UTF-16LE bytes that resources hold, with the NUL.
std::string resource_string(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  return bytes + std::string(2, '\0');
}

// The version resource's string table has each key followed by its value,
// both NUL-terminated in UTF-16 and the value aligned to 4 bytes; the
// manifest is plain UTF-8 text.
TEST_F(WindowsTest, ExeCarriesItsVersionAndALongPathManifest) {
  Bytes exe = read_file(getenv("SMFCARVE_BIN"));
  std::string image(exe.begin(), exe.end());
  for (const char* key : {"FileVersion", "ProductVersion"}) {
    SCOPED_TRACE(key);
    size_t at = image.find(resource_string(key));
    ASSERT_NE(at, std::string::npos);
    size_t value = at + resource_string(key).size();
    while (value < image.size() && image[value] == '\0') ++value;
    const std::string version = resource_string(SMFCARVE_VERSION);
    EXPECT_EQ(image.compare(value, version.size(), version), 0);
  }
  EXPECT_NE(image.find(resource_string("smfcarve.exe")), std::string::npos);
  EXPECT_NE(image.find("<longPathAware xmlns=\"http://schemas.microsoft.com/"
                       "SMI/2016/WindowsSettings\">true</longPathAware>"),
            std::string::npos);
}

TEST_F(WindowsTest, DirectoryInputCannotBeRead) {
  WindowsRun run = run_windows_tool(work_dir_, {windows_path(input_dir_)});
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(banner_name(run.lines), "smfcarve.exe");
  EXPECT_EQ(run.lines[1], "cannot read input file.");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(list_dir(work_dir_), std::vector<std::string>{});
}

// Writes `bytes` at `offset` of the open file `fd`.
void write_at(int fd, int64_t offset, const Bytes& bytes) {
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
}

TEST_F(WindowsTest, SparseInputPastFourGibibytes) {
  const int64_t kGiB = int64_t{1} << 30;
  const std::string path = input_dir_ + "/HUGE.IMG";
  // One SMF past 2 GiB, one across the 4 GiB mark, one well past it, and
  // an end 8 bytes beyond the last one so the tail is not a hole.
  struct Placed {
    int64_t offset;
    Bytes smf;
  };
  const std::vector<Placed> placed = {
      {2 * kGiB + 12345, make_smf(1, 500, 1)},
      {4 * kGiB - 700, make_smf(2, 600, 2)},
      {4 * kGiB + 5000, make_smf_of_size(4096, 3)},
  };
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (const Placed& p : placed) write_at(fd, p.offset, p.smf);
  const Placed& last = placed.back();
  ASSERT_EQ(
      ftruncate(fd, static_cast<off_t>(last.offset + last.smf.size() + 8)), 0);
  ASSERT_EQ(close(fd), 0);

  WindowsRun run = run_windows_tool(work_dir_, {windows_path(path)});
  remove_tree(path);
  expect_complete_run(run, placed.size());
  ASSERT_EQ(
      list_dir(work_dir_),
      (std::vector<std::string>{"HUGE00.MID", "HUGE01.MID", "HUGE02.MID"}));
  for (size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(read_file(work_dir_ + "/HUGE0" + std::to_string(i) + ".MID"),
              placed[i].smf)
        << "output " << i;
  }
}

TEST_F(WindowsTest, InputNamedAsItsOwnFirstOutputIsLeftUntouched) {
  Bytes content = make_smf(1, 300);
  append(&content, junk(50));
  struct Case {
    const char* label;
    std::string file_name;  // as stored
    std::string typed;      // as given on the command line
  };
  // The file system of Windows ignores case, so soundt00.mid is reached
  // by the output name soundt00.MID as well.
  const Case cases[] = {
      {"plain name", "SOUNDT00.MID", "SOUNDT00.MID"},
      {"lower case", "soundt00.mid", "soundt00.mid"},
      {"typed in other case", "SOUNDT00.MID", "soundt00.mid"},
      {"windows path to the current directory", "SOUNDT00.MID", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string stored = work_dir_ + "/" + c.file_name;
    write_file(stored, content);
    std::string typed = c.typed.empty() ? windows_path(stored) : c.typed;
    WindowsRun run = run_windows_tool(work_dir_, {typed});
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(banner_name(run.lines), "smfcarve.exe");
    EXPECT_EQ(run.lines[1], "cannot open file for output.");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(list_dir(work_dir_), std::vector<std::string>{c.file_name});
    EXPECT_EQ(read_file(stored), content);
    unlink(stored.c_str());
  }
}

// A dump of many slices: SMFs between runs of junk, some across a slice's
// end, one longer than several slices, and headers that straddle a slice
// boundary. Slices are 512 KiB.
std::vector<Bytes> multi_slice_dump(Bytes* input) {
  const size_t kSlice = 512 * 1024;
  std::vector<Bytes> smfs;
  input->clear();
  for (unsigned i = 0; i < 60; ++i) {
    Bytes smf = i == 7       ? make_smf(3, 1200 * 1024, i)
                : i % 5 == 0 ? make_smf_of_size(300 * 1024 + i, i)
                             : make_smf(1 + i % 3, 200 + 37 * i, i);
    if (i % 4 == 1) {
      // The header begins 5 bytes before the next slice does.
      size_t to_boundary = kSlice - input->size() % kSlice;
      if (to_boundary < 5) to_boundary += kSlice;
      append(input, junk(to_boundary - 5, 100 + i));
    } else {
      append(input, junk(1000 + (i * 7919) % 200000, 100 + i));
    }
    append(input, smf);
    smfs.push_back(smf);
  }
  append(input, junk(3000, 99));
  return smfs;
}

// The threads change nothing a run writes or prints: on every processor
// of the host the .exe does what it does on one, where it runs alone.
TEST_F(WindowsTest, AllProcessorsWriteWhatOneProcessorWrites) {
  Bytes input;
  std::vector<Bytes> smfs = multi_slice_dump(&input);
  write_file(input_dir_ + "/GAME.DAT", input);
  std::vector<std::string> lines_on_one;
  for (int processors : {1, processors_allowed_here()}) {
    SCOPED_TRACE("processors: " + std::to_string(processors));
    RunSetup setup;
    setup.timeout = 600;
    setup.in_child = [processors] { keep_to_processors(processors); };
    RunResult result =
        run_tool(work_dir_, {windows_path(input_dir_ + "/GAME.DAT")}, setup);
    bool ends_in_newline = true;
    WindowsRun run{result.exited ? result.status : -1,
                   split_lines(result.err, &ends_in_newline), result.out};
    expect_complete_run(run, smfs.size());
    if (processors == 1) {
      lines_on_one = run.lines;
    } else {
      EXPECT_EQ(run.lines, lines_on_one);
    }
    ASSERT_EQ(list_dir(work_dir_).size(), smfs.size());
    for (size_t i = 0; i < smfs.size(); ++i) {
      char name[32];
      snprintf(name, sizeof name, "GAME%02zu.MID", i);
      ASSERT_EQ(read_file(work_dir_ + "/" + name), smfs[i]) << name;
      unlink((work_dir_ + "/" + name).c_str());
    }
  }
}

// Where the input is cut while the .exe has it mapped: inside the first
// SMF before it is copied (the copy's write from the mapping fails), or
// far into the junk after the second, which the scan reads only once the
// first is begun, in its search for the header after the second (its read
// of the mapping faults, unless the copy of the first, which sees the
// input changed, ends the run before). The run ends as a failed read
// either way, and the output being copied when the change was seen is
// removed: a run cannot vouch for bytes copied from an input that
// changed under it.
struct MappedCut {
  const char* label;
  bool in_first_smf;
};

void PrintTo(const MappedCut& value, std::ostream* os) { *os << value.label; }

class WindowsMappedInputShrinks
    : public WindowsTest,
      public ::testing::WithParamInterface<MappedCut> {};

TEST_P(WindowsMappedInputShrinks, EndsAsAFailedRead) {
  const MappedCut& where = GetParam();
  Bytes first = make_smf(2, 2 << 20, 91);
  Bytes second = make_smf(1, 700, 92);
  Bytes input = concat({junk(100, 93), first, junk(1 << 20, 94), second,
                        junk(16 << 20, 95), make_smf(1, 500, 96)});
  const std::string path = input_dir_ + "/GAME.DAT";
  write_file(path, input);
  const size_t second_end = 100 + first.size() + (1 << 20) + second.size();
  const size_t kept =
      where.in_first_smf ? 100 + first.size() / 2 : second_end + (8 << 20);

  // The banner's length, line end included, from a run that prints only
  // it and the usage.
  RunResult probe = run_tool(work_dir_, {});
  const size_t banner_size = probe.err.find('\n') + 1;
  ASSERT_GT(banner_size, 0u);
  ASSERT_GT(4096u, banner_size);

  // Standard error is a one-page pipe holding filler, with room for the
  // banner but not for the announcement after it: the .exe stops in that
  // write, with GAME00.MID begun, until the cut is made and the pipe
  // drained.
  int gate[2];
  ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(gate[0], F_SETPIPE_SZ, 4096), 4096);
  std::string filler(4096 - banner_size, '.');
  ASSERT_EQ(write(gate[1], filler.data(), filler.size()),
            static_cast<ssize_t>(filler.size()));
  fcntl(gate[0], F_SETFL, O_NONBLOCK);
  std::string piped;
  auto drain = [&]() {
    char block[4096];
    ssize_t got;
    while ((got = read(gate[0], block, sizeof block)) > 0) {
      piped.append(block, static_cast<size_t>(got));
    }
  };
  bool cut = false;
  std::string cut_error;
  RunSetup setup;
  setup.timeout = 600;
  setup.stderr_fd = gate[1];
  // One processor: copying threads could fill the output before the cut.
  setup.in_child = keep_to_one_processor;
  // Under Wine the process run is a launcher, not the .exe; the output is
  // begun under a temporary name, so the directory tells.
  setup.poll = [&](pid_t) {
    if (gate[1] >= 0) {
      close(gate[1]);  // the child holds its own copy
      gate[1] = -1;
    }
    if (!cut) {
      const bool begun = !list_dir(work_dir_).empty();
      if (!begun) return;
      if (truncate(path.c_str(), static_cast<off_t>(kept)) != 0) {
        cut_error = strerror(errno);
      }
      cut = true;
    }
    drain();
  };
  RunResult result = run_tool(work_dir_, {windows_path(path)}, setup);
  drain();
  close(gate[0]);
  if (gate[1] >= 0) close(gate[1]);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut_error, "");
  bool ends_in_newline = true;
  std::vector<std::string> lines = split_lines(
      piped.size() > filler.size() ? piped.substr(filler.size()) : "",
      &ends_in_newline);
  ASSERT_EQ(lines.size(), 3u) << piped.substr(filler.size());
  EXPECT_EQ(banner_name(lines), "smfcarve.exe");
  EXPECT_EQ(lines[1], "now output #0 SMF.");
  EXPECT_EQ(lines[2], "cannot read input file.");
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(list_dir(work_dir_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cut, WindowsMappedInputShrinks,
    ::testing::Values(MappedCut{"InTheFirstSmfBeforeItsCopy", true},
                      MappedCut{"InJunkTheScanHasNotRead", false}),
    [](const ::testing::TestParamInfo<MappedCut>& info) {
      return std::string(info.param.label);
    });

// Returns the size of the one file in `dir`, or -1 while it holds none.
off_t size_of_only_file(const std::string& dir) {
  std::vector<std::string> names = list_dir(dir);
  struct stat status;
  if (names.size() != 1 || stat((dir + "/" + names[0]).c_str(), &status) != 0) {
    return -1;
  }
  return status.st_size;
}

// Where the input is cut while the .exe copies an output from its
// mapping, just past the bytes the output holds then, so that the cut
// falls inside the write under way: that write ends short, and the next
// finds the pages gone or, with the file grown back at once, zeros under
// a new change time. The run ends as a failed read either way, and the
// output is removed. Whether the cut falls inside a write is a matter of
// timing, so each case makes several trials.
struct CopyCut {
  const char* label;
  bool grown_back;
};

void PrintTo(const CopyCut& value, std::ostream* os) { *os << value.label; }

class WindowsInputCutWhileCopied
    : public WindowsTest,
      public ::testing::WithParamInterface<CopyCut> {};

TEST_P(WindowsInputCutWhileCopied, EndsAsAFailedRead) {
  const bool grown_back = GetParam().grown_back;
  const off_t kSmfStart = 100;
  // Copied 1 MiB a write: the copy is well under way once it holds
  // kHeldBeforeCut, and far from done.
  const Bytes input = concat(
      {junk(kSmfStart, 97), make_smf_of_size(32 << 20, 98), junk(4096, 99)});
  const off_t kHeldBeforeCut = 1 << 20;
  const off_t kCutPastHeld = 777;
  // The cut falls inside a write in about two trials of three: eight
  // leave a wrong message little chance to pass.
  const int kTrials = 8;
  const std::string path = input_dir_ + "/GAME.DAT";
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    write_file(path, input);
    off_t cut_at = -1;
    RunSetup setup;
    setup.timeout = 600;
    // No copying threads: the output is written on one thread, one write
    // at a time.
    setup.in_child = keep_to_one_processor;
    setup.poll = [&](pid_t) {
      if (cut_at >= 0) return;
      const off_t held = size_of_only_file(work_dir_);
      if (held < kHeldBeforeCut) return;
      cut_at = kSmfStart + held + kCutPastHeld;
      ASSERT_EQ(truncate(path.c_str(), cut_at), 0);
      if (grown_back) {
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(input.size())), 0);
      }
    };
    RunResult result = run_tool(work_dir_, {windows_path(path)}, setup);
    ASSERT_GE(cut_at, 0);
    bool ends_in_newline = true;
    std::vector<std::string> lines = split_lines(result.err, &ends_in_newline);
    ASSERT_EQ(lines.size(), 3u) << result.err;
    EXPECT_EQ(banner_name(lines), "smfcarve.exe");
    EXPECT_EQ(lines[1], "now output #0 SMF.");
    ASSERT_EQ(lines[2], "cannot read input file.") << "cut at " << cut_at;
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(list_dir(work_dir_), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Cut, WindowsInputCutWhileCopied,
                         ::testing::Values(CopyCut{"Cut", false},
                                           CopyCut{"CutAndGrownBack", true}),
                         [](const ::testing::TestParamInfo<CopyCut>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
