// smfcarve-report over ranges of one input (--range, --shard) and their
// reports put together (--merge): the merged report is the whole run's,
// byte for byte but the timing, for any cut; the merge refuses reports
// that leave a gap, overlap, come from another input or did not finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "test_files.h"
#include "tool_harness.h"

namespace {

// Runs smfcarve-report (SMFCARVE_REPORT_BIN overrides the one built here).
RunResult run_report(const std::string& cwd,
                     const std::vector<std::string>& args) {
  const char* given = getenv("SMFCARVE_REPORT_BIN");
  setenv("SMFCARVE_BIN", given && *given ? given : SMFCARVE_REPORT_DEFAULT_BIN,
         1);
  return run_tool(cwd, args, RunSetup());
}

// The report without its timing.
std::string untimed(const std::string& report) {
  return std::regex_replace(report, std::regex("\"seconds\":[0-9.]+"),
                            "\"seconds\":0");
}

// An input with accepted files, every kind of rejection and headers
// inside tracks' length fields, where an evaluation skips a header.
Bytes mixed_input(unsigned seed) {
  std::mt19937 rng(seed);
  Bytes input;
  for (int i = 0; i < 60; ++i) {
    switch (rng() % 6) {
      case 0:
        append(&input, make_smf(1 + rng() % 3, 10 + rng() % 300, rng()));
        break;
      case 1:
        append(&input, header_chunk(1, 2));
        append(&input, track_chunk(track_events(20, rng())));
        break;
      case 2:
        append(&input, header_chunk(1, 1));
        append(&input, bytes_of("MTrkMThd"));
        break;
      case 3:
        append(&input, header_chunk(rng() % 3, rng() % 3));
        break;
      default:
        append(&input, junk(rng() % 200, rng()));
        break;
    }
  }
  return input;
}

// Writes the report of each range of `args_per_range` into the scratch
// directory and returns their names.
std::vector<std::string> range_reports(
    const std::string& dir,
    const std::vector<std::vector<std::string>>& ranges) {
  std::vector<std::string> names;
  for (size_t k = 0; k < ranges.size(); ++k) {
    std::vector<std::string> args = ranges[k];
    args.push_back("in.bin");
    const RunResult run = run_report(dir, args);
    EXPECT_EQ(0, run.status) << run.err;
    const std::string name = "part" + std::to_string(k) + ".jsonl";
    write_file(dir + "/" + name, bytes_of(run.out));
    names.push_back(name);
  }
  return names;
}

std::string merged(const std::string& dir, std::vector<std::string> names) {
  names.insert(names.begin(), "--merge");
  const RunResult run = run_report(dir, names);
  EXPECT_EQ(0, run.status) << run.err;
  return run.out;
}

TEST(ReportRanges, ShardsPutTogetherAreTheWholeRun) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    Scratch scratch;
    write_file(scratch.dir + "/in.bin", mixed_input(seed));
    const std::string whole = run_report(scratch.dir, {"in.bin"}).out;
    for (unsigned shards : {1u, 2u, 3u, 7u}) {
      std::vector<std::vector<std::string>> ranges;
      for (unsigned k = 0; k < shards; ++k) {
        ranges.push_back(
            {"--shard=" + std::to_string(k) + "/" + std::to_string(shards)});
      }
      std::vector<std::string> names = range_reports(scratch.dir, ranges);
      // In any order.
      std::reverse(names.begin(), names.end());
      EXPECT_EQ(untimed(whole), untimed(merged(scratch.dir, names)))
          << "seed " << seed << ", " << shards << " shards";
    }
  }
}

TEST(ReportRanges, RandomCutsPutTogetherAreTheWholeRun) {
  Scratch scratch;
  const Bytes input = mixed_input(11);
  write_file(scratch.dir + "/in.bin", input);
  const std::string whole = run_report(scratch.dir, {"in.bin"}).out;
  std::mt19937 rng(5);
  for (int round = 0; round < 8; ++round) {
    std::vector<size_t> cuts;
    for (int i = 0; i < 1 + round % 4; ++i)
      cuts.push_back(rng() % input.size());
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::vector<std::string>> ranges;
    std::string from;
    for (size_t cut : cuts) {
      ranges.push_back({"--range", from + ":" + std::to_string(cut)});
      from = std::to_string(cut);
    }
    ranges.push_back({"--range=" + from + ":"});
    const std::vector<std::string> names = range_reports(scratch.dir, ranges);
    EXPECT_EQ(untimed(whole), untimed(merged(scratch.dir, names)))
        << "round " << round;
  }
}

// Shard K of N records [floor(K * size / N), floor((K + 1) * size / N)).
TEST(ReportRanges, ShardsAreAnEvenCut) {
  Scratch scratch;
  write_file(scratch.dir + "/in.bin", junk(1001));
  for (unsigned k = 0; k < 7; ++k) {
    const RunResult run = run_report(
        scratch.dir, {"--shard", std::to_string(k) + "/7", "in.bin"});
    ASSERT_EQ(0, run.status) << run.err;
    const nlohmann::json summary =
        nlohmann::json::parse(run.out, nullptr, false)["summary"];
    EXPECT_EQ(k * 1001 / 7, summary["range"]["start"].get<unsigned>());
    EXPECT_EQ((k + 1) * 1001 / 7, summary["range"]["end"].get<unsigned>());
  }
}

TEST(ReportRanges, MergeSaysWhatIsMissing) {
  Scratch scratch;
  write_file(scratch.dir + "/in.bin", mixed_input(3));
  write_file(scratch.dir + "/other.bin", mixed_input(4));
  const std::vector<std::string> names =
      range_reports(scratch.dir, {{"--range", ":100"},
                                  {"--range", "100:900"},
                                  {"--range", "900:"},
                                  {"--range", "50:200"}});
  const RunResult other =
      run_report(scratch.dir, {"--range", "900:", "other.bin"});
  write_file(scratch.dir + "/other.jsonl", bytes_of(other.out));
  const RunResult whole = run_report(scratch.dir, {"in.bin"});
  write_file(scratch.dir + "/whole.jsonl", bytes_of(whole.out));
  Bytes cut = read_file(scratch.dir + "/part1.jsonl");
  cut.resize(cut.size() / 2);
  write_file(scratch.dir + "/cut.jsonl", cut);
  struct Case {
    std::vector<std::string> reports;
    std::string says;
  };
  const Case cases[] = {
      {{"part0.jsonl", "part2.jsonl"}, "missing: bytes [100, 900)"},
      {{"part1.jsonl", "part2.jsonl"}, "missing: bytes [0, 100)"},
      {{"part0.jsonl", "part1.jsonl"}, "missing: bytes [900, "},
      {{"part0.jsonl", "part1.jsonl", "part2.jsonl", "part3.jsonl"},
       "overlaps"},
      {{"part0.jsonl", "part1.jsonl", "other.jsonl"}, "different inputs"},
      {{"part0.jsonl", "cut.jsonl", "part2.jsonl"}, "did not finish"},
      {{"whole.jsonl"}, "not the report of a range"},
      {{"part0.jsonl", "absent.jsonl"}, "cannot open 'absent.jsonl'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.reports;
    args.insert(args.begin(), "--merge");
    const RunResult run = run_report(scratch.dir, args);
    EXPECT_EQ(1, run.status) << c.says;
    EXPECT_EQ("", run.out) << c.says;
    EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
  }
}

TEST(ReportRanges, UsageErrors) {
  Scratch scratch;
  write_file(scratch.dir + "/in.bin", junk(100));
  const std::vector<std::vector<std::string>> wrong = {
      {"--range", "5:3", "in.bin"},
      {"--range", "abc", "in.bin"},
      {"--range", "-1:", "in.bin"},
      {"--shard", "3/3", "in.bin"},
      {"--shard", "1/0", "in.bin"},
      {"--shard=1", "in.bin"},
      {"--shard", "0/2", "--range", "1:2", "in.bin"},
      {"--merge", "--range", "1:2", "a"},
      {"--merge"},
      {"--range"},
  };
  for (const std::vector<std::string>& args : wrong) {
    const RunResult run = run_report(scratch.dir, args);
    EXPECT_EQ(2, run.status) << args[0] << " " << run.err;
    EXPECT_EQ("", run.out);
  }
}

}  // namespace
