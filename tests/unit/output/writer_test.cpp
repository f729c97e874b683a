// The writer with its threads, whatever the processors here: every output
// whole and announced in its turn, on the one thread that writes in turn,
// and nothing from the first that fails on, however many are filled ahead
// and however the input is taken.
#include "output/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "input/input_file.h"
#include "output/name.h"
#include "platform/mutex.h"
#include "test_files.h"

namespace {

// What a writer told, in the order it told it, and on which threads.
struct ToldEvents {
  Mutex lock;
  std::vector<std::string> lines GUARDED_BY(lock);
  std::set<std::thread::id> threads GUARDED_BY(lock);
};

void note_told(void* context, const std::string& line) {
  ToldEvents* told = static_cast<ToldEvents*>(context);
  MutexLock held(&told->lock);
  told->lines.push_back(line);
  told->threads.insert(std::this_thread::get_id());
}

void note_announce(void* context, uint64_t number) {
  note_told(context, "announce " + std::to_string(number));
}

void note_advanced(void* context, StreamOffset, uint64_t outputs) {
  note_told(context, "advanced " + std::to_string(outputs));
}

struct WriterCase {
  const char* label;
  bool map_input;
  bool threaded;
  unsigned copy_threads;
};

void PrintTo(const WriterCase& value, std::ostream* os) { *os << value.label; }

// Extents of an input of 48 MiB: many small ones, whose turns come faster
// than a copy; some past the copy buffer; and enough in all that the
// mapped pages written from are let go of behind, several times.
std::vector<std::pair<StreamOffset, StreamOffset>> extents_of(
    StreamOffset size) {
  std::vector<std::pair<StreamOffset, StreamOffset>> extents;
  StreamOffset at = 0;
  for (unsigned i = 0; at < size; ++i) {
    StreamOffset length = 1 + (i * 7919) % 40000;
    if (i % 37 == 5) length = 3 * 1024 * 1024 + i;
    StreamOffset gap = (i * 104729) % 5000;
    if (at + gap + length > size) break;
    extents.push_back({at + gap, at + gap + length});
    at += gap + length;
  }
  return extents;
}

// Runs in a scratch directory, made the current one, with standard error
// going to a file there: the writer itself writes nothing to it.
class Writer : public ::testing::TestWithParam<WriterCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(scratch_.dir.c_str()), 0);
    input_bytes_ = junk(48 * 1024 * 1024, 7);
    write_file("GAME.DAT", input_bytes_);
    ASSERT_EQ(input_file_open(&input_, "GAME.DAT", GetParam().map_input),
              InputOpenResult::Opened);
    opened_ = true;
    fflush(stderr);
    saved_stderr_ = dup(STDERR_FILENO);
    int log = open("stderr.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(log, 0);
    ASSERT_GE(dup2(log, STDERR_FILENO), 0);
    close(log);
  }
  void TearDown() override {
    if (saved_stderr_ >= 0) {
      dup2(saved_stderr_, STDERR_FILENO);
      close(saved_stderr_);
    }
    if (opened_) input_file_close(&input_);
    ASSERT_EQ(chdir("/"), 0);
  }

  // Hands every extent over to a writer and returns how it finished.
  RunEnd write_all(
      const std::vector<std::pair<StreamOffset, StreamOffset>>& extents) {
    OutputWriter writer;
    const WriterCase& way = GetParam();
    const WriterEvents events = {&told_, note_announce, note_advanced};
    if (!output_writer_start(&writer, &input_, "GAME.DAT", way.threaded,
                             way.copy_threads, events)) {
      ADD_FAILURE() << "no memory for the writer";
      return RunEnd::NoMemory;
    }
    for (const auto& extent : extents) {
      output_writer_put(&writer, extent.first, extent.second);
    }
    return output_writer_finish(&writer);
  }

  // Checks that outputs [0, published) hold their extents and that the
  // directory holds nothing else but `also`; that the announcements are
  // those of outputs [0, announced) in order, each output written on the
  // writer's own thread followed by the count of those written; and that
  // all of it was told on one thread, the caller's when written at once.
  void expect_outputs(
      const std::vector<std::pair<StreamOffset, StreamOffset>>& extents,
      size_t published, size_t announced, const std::string& also) {
    std::vector<std::string> want = {"GAME.DAT", "stderr.log"};
    if (!also.empty()) want.push_back(also);
    for (size_t i = 0; i < published; ++i) {
      const std::string name = output_name_for_stem(output_stem("GAME.DAT"), i);
      want.push_back(name);
      const Bytes got = read_file(name);
      const Bytes expected(input_bytes_.begin() + extents[i].first,
                           input_bytes_.begin() + extents[i].second);
      ASSERT_TRUE(got == expected) << name;
    }
    std::vector<std::string> names = list_dir(".");
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    std::vector<std::string> lines;
    for (size_t i = 0; i < announced; ++i) {
      lines.push_back("announce " + std::to_string(i));
      if (GetParam().threaded && i < published) {
        lines.push_back("advanced " + std::to_string(i + 1));
      }
    }
    MutexLock held(&told_.lock);
    EXPECT_EQ(told_.lines, lines);
    ASSERT_EQ(told_.threads.size(), 1u);
    EXPECT_EQ(*told_.threads.begin() == std::this_thread::get_id(),
              !GetParam().threaded);
    EXPECT_TRUE(read_file("stderr.log").empty());
  }

  Scratch scratch_;
  ToldEvents told_;
  Bytes input_bytes_;
  InputFile input_;
  bool opened_ = false;
  int saved_stderr_ = -1;
};

TEST_P(Writer, PublishesEveryOutputWholeInItsTurn) {
  const auto extents = extents_of(static_cast<StreamOffset>(48 << 20));
  ASSERT_GT(extents.size(), 300u);  // more than wait in the queue at most
  EXPECT_EQ(write_all(extents), RunEnd::Complete);
  expect_outputs(extents, extents.size(), extents.size(), "");
}

TEST_P(Writer, PublishesNothingFromTheFirstThatFails) {
  // A directory holds the name of output 300: it stays, the outputs
  // before it are whole, and none after it, filled ahead or not, remains.
  const auto extents = extents_of(static_cast<StreamOffset>(48 << 20));
  const size_t failing = 300;
  ASSERT_GT(extents.size(), failing + 100);  // some filled ahead after it
  const std::string taken =
      output_name_for_stem(output_stem("GAME.DAT"), failing);
  ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);
  const RunEnd end = write_all(extents);
  EXPECT_TRUE(end == RunEnd::CannotOpenOutput ||
              end == RunEnd::CannotWriteOutput)
      << static_cast<int>(end);
  struct stat info;
  ASSERT_EQ(stat(taken.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Output 300 is announced only if it got as far as being created.
  const size_t announced =
      end == RunEnd::CannotWriteOutput ? failing + 1 : failing;
  expect_outputs(extents, failing, announced, taken);
}

INSTANTIATE_TEST_SUITE_P(
    Threads, Writer,
    ::testing::Values(WriterCase{"AtOnce", true, false, 0},
                      WriterCase{"OwnThread", true, true, 0},
                      WriterCase{"OneCopying", true, true, 1},
                      WriterCase{"ThreeCopying", true, true, 3},
                      WriterCase{"EightCopying", true, true, 8},
                      WriterCase{"ThreeCopyingRead", false, true, 3}),
    [](const ::testing::TestParamInfo<WriterCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
