// End-to-end: what the tool finds in an input and copies out, byte for
// byte, whatever the input's layout, size and read boundaries.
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

// Temporary names that the run's own process id gives, taken already (as
// a run of the same process id killed outright leaves them): the run
// passes over them and leaves them as they are. The outputs' names are
// taken too, so that each output goes in under a temporary name first.
class TemporaryNamesTaken : public EndToEnd,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(TemporaryNamesTaken, ArePassedOverAndKept) {
  SKIP_UNDER_LAUNCHER("the tool's process id");
  const bool unnamed_refused = GetParam();
  if (unnamed_refused && !unnamed_files_can_be_refused()) {
    GTEST_SKIP() << "needs a seccomp filter to refuse the tool unnamed files: "
                    "Linux, the tool run directly";
  }
  Bytes a = make_smf(2, 300, 15);
  Bytes b = make_smf(1, 5000, 16);
  write_file(here("GAME.DAT"), concat({a, junk(20, 17), b}));
  write_file(here("GAME00.MID"), bytes_of("old"));
  write_file(here("GAME01.MID"), bytes_of("old"));
  const int kTaken = 5;
  auto taken_name = [](pid_t pid, int n) {
    return ".smfcarve-" + std::to_string(pid) + "-" + std::to_string(n) +
           ".tmp";
  };
  // The child tells its process id through a pipe that its exec closes.
  int told[2];
  ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
  Expected want = outputs_in_order("GAME", {a, b});
  want.setup.in_child = [=] {
    const pid_t self = getpid();
    for (int n = 0; n < kTaken; ++n) {
      int fd = open(taken_name(self, n).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, "planted", 7) != 7 || close(fd) != 0) {
        _exit(125);
      }
    }
    if (write(told[1], &self, sizeof self) != sizeof self) _exit(125);
    if (unnamed_refused && !refuse_unnamed_files()) _exit(125);
  };
  want.add_expected = [&](Tree* expected) {
    pid_t tool = 0;
    ASSERT_EQ(read(told[0], &tool, sizeof tool),
              static_cast<ssize_t>(sizeof tool));
    for (int n = 0; n < kTaken; ++n) {
      (*expected)["cwd/" + taken_name(tool, n)] =
          file_entry(bytes_of("planted"));
    }
  };
  check_run({"GAME.DAT"}, want);
  close(told[0]);
  close(told[1]);
}

INSTANTIATE_TEST_SUITE_P(Publishing, TemporaryNamesTaken,
                         ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnnamedRefused" : "Unnamed";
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
  want.setup.timeout = 300;
  check_run({"DUMP.BIN"}, want);
}

}  // namespace
