// End-to-end: inputs and output names the tool refuses, and that it
// refuses them before writing anything it should not.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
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

TEST_F(EndToEnd, OutputNameTakenByASocket) {
  SKIP_UNDER_LAUNCHER("sockets");
  Bytes a = make_smf(2, 3000, 69);
  write_file(here("GAME.DAT"), concat({a, make_smf(1, 200, 70)}));
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string path = here("GAME01.MID");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<struct sockaddr*>(&address),
                 sizeof address),
            0);
  Expected want;
  want.status = 1;
  want.lines = {announce(0), kCannotOpenOutput};
  want.outputs["GAME00.MID"] = a;
  check_run({"GAME.DAT"}, want);
  close(listener);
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

struct LinkAtNameCase {
  const char* label;
  const char* target;   // of the link GAME01.MID
  const char* planted;  // a file made at the target beforehand, or null
};

void PrintTo(const LinkAtNameCase& value, std::ostream* os) {
  *os << value.label;
}

class LinkAtOutputName : public EndToEnd,
                         public ::testing::WithParamInterface<LinkAtNameCase> {
};

// A link at an output's name is replaced by the output, never followed:
// the tool writes nowhere but the current directory.
TEST_P(LinkAtOutputName, IsReplacedNotFollowed) {
  SKIP_UNDER_LAUNCHER("links");
  const LinkAtNameCase& c = GetParam();
  Bytes a = make_smf(2, 3000, 67);
  Bytes b = make_smf(1, 5000, 68);
  write_file(here("GAME.DAT"), concat({a, b}));
  if (c.planted) write_file(root_ + "/" + c.planted, bytes_of("victim"));
  ASSERT_EQ(symlink(c.target, here("GAME01.MID").c_str()), 0);
  check_run({"GAME.DAT"}, outputs_in_order("GAME", {a, b}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LinkAtOutputName,
    ::testing::Values(LinkAtNameCase{"to_a_file_outside", "../victim.txt",
                                     "victim.txt"},
                      LinkAtNameCase{"dangling", "../nowhere.txt", nullptr},
                      LinkAtNameCase{"to_a_device", "/dev/full", nullptr}),
    [](const ::testing::TestParamInfo<LinkAtNameCase>& info) {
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
  want.setup.timeout = 20;
  check_run({"GAME.DAT"}, want);
}

TEST_F(EndToEnd, DirectoryAsInput) {
  SKIP_UNDER_LAUNCHER("a directory opened as a file");
  ASSERT_EQ(mkdir(here("GAME.DAT").c_str(), 0755), 0);
  Expected want;
  want.status = 1;
  want.lines = {kCannotReadInput};
  check_run({"GAME.DAT"}, want);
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
  auto writer = [&](pid_t) {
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
  want.setup.timeout = 20;
  want.setup.poll = writer;
  check_run({"GAME.DAT"}, want);
  signal(SIGPIPE, old_handler);
  EXPECT_EQ(writer_error, "");
}

TEST_F(EndToEnd, FifoWithoutWriterAsInputIsRefusedAtOnce) {
  SKIP_UNDER_LAUNCHER("FIFO");
  // Opening it to read would wait for a writer that never comes.
  ASSERT_EQ(mkfifo(here("GAME.DAT").c_str(), 0644), 0);
  Expected want;
  want.status = 1;
  want.lines = {kCannotReadInput};
  want.setup.timeout = 1;
  check_run({"GAME.DAT"}, want);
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
  want.setup.timeout = 20;
  check_run({terminal}, want);
  close(master);
}

}  // namespace
