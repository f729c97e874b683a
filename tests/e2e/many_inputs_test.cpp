// End-to-end: the README's commands for carving a folder of inputs in
// parallel, each input into a directory of its own, run exactly as
// written there (with the folders moved into a scratch directory), over
// inputs whose outputs would collide in one directory. The manual page must
// show the same commands.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void replace_all(std::string* text, const std::string& from,
                 const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// Returns the fenced ```sh blocks of the README, each without its fences.
std::vector<std::string> readme_blocks() {
  std::istringstream in(read_text(SMFCARVE_SOURCE_DIR "/README.md"));
  std::vector<std::string> blocks;
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line == "```sh") {
      inside = true;
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      blocks.push_back(block);
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

// Returns the .EX/.EE examples of the manual page as they print.
std::vector<std::string> manual_blocks() {
  std::istringstream in(read_text(SMFCARVE_SOURCE_DIR "/man/smfcarve.1"));
  std::vector<std::string> blocks;
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == ".EX") {
      inside = true;
      block.clear();
    } else if (line == ".EE") {
      inside = false;
      replace_all(&block, "\\e", "\\");
      replace_all(&block, "\\-", "-");
      replace_all(&block, "\\(aq", "'");
      replace_all(&block, "\\&", "");
      blocks.push_back(block);
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

// Returns the one block of `blocks` that holds `part`.
std::string block_with(const std::vector<std::string>& blocks,
                       const std::string& part) {
  std::string found;
  for (const std::string& block : blocks) {
    if (block.find(part) == std::string::npos) continue;
    EXPECT_TRUE(found.empty()) << "two blocks hold " << part;
    found = block;
  }
  EXPECT_FALSE(found.empty()) << "no block holds " << part;
  return found;
}

struct Recipe {
  const char* label;
  const char* marker;  // what tells its block from the others
  const char* tool;    // the program it needs besides smfcarve
};

void PrintTo(const Recipe& value, std::ostream* os) { *os << value.label; }

// Runs `script` with /bin/sh in `cwd`, its output and errors into the file
// `output`; returns its exit status, or -1 when it did not exit.
static int run_shell(const std::string& script, const std::string& cwd,
                     const std::string& output) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
        chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class ManyInputs : public EndToEnd,
                   public ::testing::WithParamInterface<Recipe> {};

TEST_P(ManyInputs, ReadmeRecipeCarvesEachInputIntoItsOwnDirectory) {
  const Recipe& recipe = GetParam();
  std::string text = block_with(readme_blocks(), recipe.marker);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(block_with(manual_blocks(), recipe.marker), text)
      << "the manual page shows another command";
  if (launched()) GTEST_SKIP() << "the commands start the tool by its name";
  std::string probe = std::string("command -v ") + recipe.tool + " >/dev/null";
  if (system(probe.c_str()) != 0) {
    if (getenv("CI")) FAIL() << recipe.tool << " is not installed";
    GTEST_SKIP() << recipe.tool << " is not installed";
  }

  // The tool by its plain name, first on the PATH.
  std::string bin = root_ + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  ASSERT_EQ(symlink(tool_path().c_str(), (bin + "/smfcarve").c_str()), 0);
  std::string images = root_ + "/images", carved = root_ + "/carved";
  ASSERT_EQ(mkdir(images.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((images + "/old").c_str(), 0755), 0);
  replace_all(&text, "/srv/images", images);
  replace_all(&text, "/srv/carved", carved);

  // Inputs whose outputs share names: they must land apart.
  struct Input {
    std::string name;
    std::vector<Bytes> smfs;
    std::string stem;
  };
  std::vector<Input> inputs = {
      {"GAME.DAT", {make_smf(1, 300, 1), make_smf(2, 200, 2)}, "GAME"},
      {"GAME.BIN", {make_smf(3, 100, 3)}, "GAME"},
      {"SOUNDTRACK.IMG", {make_smf(1, 5000, 4)}, "SOUNDT"},
      {"SOUNDTRK.DAT", {tiny_smf(5), tiny_smf(6), tiny_smf(7)}, "SOUNDT"},
      {"game tunes.dat", {tiny_smf(8)}, "game t"},
      {"-x.dat", {tiny_smf(9)}, "-x"},
      {"\u66f2\u96c6.DAT", {tiny_smf(10)}, "\u66f2\u96c6"},
      {"EMPTY.DAT", {}, ""},
  };
  for (const Input& input : inputs) {
    write_file(images + "/" + input.name,
               concat({junk(100, 1), concat(input.smfs), junk(50, 2)}));
  }
  write_file(images + "/old/GAME.DAT", make_smf(1, 100, 11));

  RunResult banner_run = run_tool(cwd_, {});
  std::string banner = banner_run.err.substr(0, banner_run.err.find('\n'));
  banner = "smfcarve" + banner.substr(banner.find(' '));
  Tree expected;
  for (const Input& input : inputs) {
    expected[input.name].kind = 'd';
    std::string log = banner + "\n";
    for (size_t i = 0; i < input.smfs.size(); ++i) {
      char number[32];
      snprintf(number, sizeof number, "%02zu", i);
      expected[input.name + "/" + input.stem + number + ".MID"] =
          file_entry(input.smfs[i]);
      log += announce(i) + "\n";
    }
    log += std::string(kEndOfFile) + "\n";
    expected[input.name + "/smfcarve.log"] = file_entry(bytes_of(log));
  }

  std::string script = "PATH='" + bin + "':\"$PATH\"\n" + text;
  std::string shell_output = root_ + "/shell.out";
  EXPECT_EQ(run_shell(script, root_, shell_output), 0)
      << script << read_text(shell_output);
  EXPECT_EQ(read_text(shell_output), "");
  expect_tree(expected, snapshot(carved));
}

INSTANTIATE_TEST_SUITE_P(Readme, ManyInputs,
                         ::testing::Values(Recipe{"xargs", "xargs -0", "xargs"},
                                           Recipe{"parallel", "parallel -0",
                                                  "parallel"}),
                         [](const ::testing::TestParamInfo<Recipe>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
