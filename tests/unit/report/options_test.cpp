// smfcarve-report's command line read into options: what each word does,
// and each usage error's message.
#include "report/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ReportOptions parse(std::vector<std::string> words) {
  words.insert(words.begin(), "smfcarve-report");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  return parse_report_options(static_cast<int>(words.size()), argv.data());
}

// The words as a trace names them.
std::string joined(const std::vector<std::string>& words) {
  std::string line = "words:";
  for (const std::string& word : words) line += " '" + word + "'";
  return line;
}

TEST(ReportOptions, WordsThatRun) {
  using K = DigestKind;
  struct Case {
    std::vector<std::string> words;
    ReportFormat format;
    std::vector<DigestKind> kinds;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {{"in.bin"}, ReportFormat::Jsonl, {K::Sha256}, {"in.bin"}},
      {{"b", "a", "--hash=md5", "b"},
       ReportFormat::Jsonl,
       {K::Md5},
       {"b", "a", "b"}},
      {{"--format=dfxml", "in.bin"},
       ReportFormat::Dfxml,
       {K::Sha256},
       {"in.bin"}},
      {{"in.bin", "--format", "dfxml", "--format=jsonl"},
       ReportFormat::Jsonl,
       {K::Sha256},
       {"in.bin"}},
      {{"--hash", "md5,sha1,md5", "in.bin"},
       ReportFormat::Jsonl,
       {K::Md5, K::Sha1},
       {"in.bin"}},
      {{"--hash=sha1", "--hash=none", "in.bin"},
       ReportFormat::Jsonl,
       {},
       {"in.bin"}},
      {{"--hash=sha256,sha256", "in.bin"},
       ReportFormat::Jsonl,
       {K::Sha256},
       {"in.bin"}},
      {{"--hash=none,none", "in.bin"}, ReportFormat::Jsonl, {}, {"in.bin"}},
      {{"-"}, ReportFormat::Jsonl, {K::Sha256}, {"-"}},
      {{""}, ReportFormat::Jsonl, {K::Sha256}, {""}},
      {{"--", "--help", "a"},
       ReportFormat::Jsonl,
       {K::Sha256},
       {"--help", "a"}},
  };
  for (const Case& c : cases) {
    const ReportOptions options = parse(c.words);
    SCOPED_TRACE(joined(c.words));
    EXPECT_EQ(options.action, ReportAction::Run) << options.usage_error;
    EXPECT_EQ(options.format, c.format);
    EXPECT_EQ(options.digest_kinds, c.kinds);
    EXPECT_EQ(options.paths, c.paths);
  }
  const ReportOptions joined_value = parse({"--extract=out/x", "a"});
  EXPECT_TRUE(joined_value.extract);
  EXPECT_EQ(joined_value.extract_dir, "out/x");
  const ReportOptions next_word = parse({"a", "--extract", "--help"});
  EXPECT_TRUE(next_word.extract);
  EXPECT_EQ(next_word.extract_dir, "--help");
  EXPECT_FALSE(parse({"a"}).extract);
  EXPECT_EQ(parse({"--format", "dfxml", "a b"}).command_line,
            "smfcarve-report --format dfxml a b");
}

// --salvage takes no value: alone it asks for salvage, after "--" it is
// a FILE, with a value it is not an option the report knows.
TEST(ReportOptions, SalvageIsAFlag) {
  EXPECT_FALSE(parse({"in.bin"}).salvage);
  const ReportOptions asked = parse({"in.bin", "--salvage"});
  EXPECT_EQ(asked.action, ReportAction::Run);
  EXPECT_TRUE(asked.salvage);
  const ReportOptions file = parse({"--", "--salvage"});
  EXPECT_FALSE(file.salvage);
  EXPECT_EQ(file.paths, std::vector<std::string>{"--salvage"});
  const ReportOptions valued = parse({"--salvage=yes", "in.bin"});
  EXPECT_EQ(valued.action, ReportAction::UsageError);
  EXPECT_EQ(valued.usage_error, "unrecognized option '--salvage=yes'");
}

// The first word that decides what to do wins: help and version before
// errors further on, errors before help further on. An option's value is
// the next word, whatever it looks like.
TEST(ReportOptions, WordsThatDoSomethingElse) {
  struct Case {
    std::vector<std::string> words;
    ReportAction action;
    std::string message;  // of a usage error
  };
  const std::vector<Case> cases = {
      {{"--help"}, ReportAction::Help, ""},
      {{"--version", "--bogus"}, ReportAction::Version, ""},
      {{"in.bin", "--help", "in.bin"}, ReportAction::Help, ""},
      {{}, ReportAction::UsageError, "missing FILE"},
      {{"--format=dfxml", "--"}, ReportAction::UsageError, "missing FILE"},
      {{"a", "b", "--help"}, ReportAction::Help, ""},
      {{"--format=dfxml", "a", "b"},
       ReportAction::UsageError,
       "--format=dfxml takes one FILE"},
      {{"a", "--extract"},
       ReportAction::UsageError,
       "option '--extract' requires an argument"},
      {{"--extract=", "a"},
       ReportAction::UsageError,
       "option '--extract' requires a directory"},
      {{"--bogus", "--help"},
       ReportAction::UsageError,
       "unrecognized option '--bogus'"},
      {{"--formats", "in.bin"},
       ReportAction::UsageError,
       "unrecognized option '--formats'"},
      {{"-h"}, ReportAction::UsageError, "unrecognized option '-h'"},
      {{"in.bin", "--format"},
       ReportAction::UsageError,
       "option '--format' requires an argument"},
      {{"--format=", "in.bin"},
       ReportAction::UsageError,
       "invalid format '' (jsonl or dfxml)"},
      {{"--format", "xml", "in.bin"},
       ReportAction::UsageError,
       "invalid format 'xml' (jsonl or dfxml)"},
      {{"--hash"},
       ReportAction::UsageError,
       "option '--hash' requires an argument"},
      {{"--hash", "--help", "in.bin"},
       ReportAction::UsageError,
       "invalid digest list '--help' (sha256, sha1, md5, or none)"},
      {{"--hash=sha256,", "in.bin"},
       ReportAction::UsageError,
       "invalid digest list 'sha256,' (sha256, sha1, md5, or none)"},
      {{"--hash=none,md5", "in.bin"},
       ReportAction::UsageError,
       "invalid digest list 'none,md5' (sha256, sha1, md5, or none)"},
      {{"--range", "5:4", "in.bin"},
       ReportAction::UsageError,
       "invalid --range '5:4' (START:END, START <= END)"},
      {{"--range=-1:4", "in.bin"},
       ReportAction::UsageError,
       "invalid --range '-1:4' (START:END, START <= END)"},
      {{"--shard=2/2", "in.bin"},
       ReportAction::UsageError,
       "invalid --shard '2/2' (K/N, 0 <= K < N)"},
      {{"--shard=0/2147483649", "in.bin"},
       ReportAction::UsageError,
       "invalid --shard '0/2147483649' (K/N, 0 <= K < N)"},
      {{"in.bin", "--shard"},
       ReportAction::UsageError,
       "option '--shard' requires an argument"},
      {{"--range=1:2", "--shard=0/2", "in.bin"},
       ReportAction::UsageError,
       "only one --range or --shard may be given"},
      {{"--merge"}, ReportAction::UsageError, "missing REPORT"},
      {{"--merge", "--shard=0/2", "a", "b"},
       ReportAction::UsageError,
       "--merge takes no --range, --shard, --extract or --format"},
      {{"a", "b", "--format=dfxml", "--merge"},
       ReportAction::UsageError,
       "--merge takes no --range, --shard, --extract or --format"},
      {{"--merge", "--extract=out", "a", "b"},
       ReportAction::UsageError,
       "--merge takes no --range, --shard, --extract or --format"},
      // After "--", --merge is a FILE among the others.
      {{"a", "--", "--merge", "b"}, ReportAction::Run, ""},
      {{"--shard=0/2", "a", "b"},
       ReportAction::UsageError,
       "--range and --shard take one FILE"},
      {{"--hash=md5,none", "in.bin"},
       ReportAction::UsageError,
       "invalid digest list 'md5,none' (sha256, sha1, md5, or none)"},
  };
  for (const Case& c : cases) {
    const ReportOptions options = parse(c.words);
    SCOPED_TRACE(joined(c.words));
    EXPECT_EQ(options.action, c.action);
    if (c.action == ReportAction::UsageError) {
      EXPECT_EQ(options.usage_error, c.message);
    }
  }
}

// --range and --shard as the run takes them; -1 is an open side.
TEST(ReportOptions, RangesAndShards) {
  struct Case {
    std::vector<std::string> words;
    bool is_shard;
    StreamOffset start, end;
    uint64_t shard, shards;
  };
  const std::vector<Case> cases = {
      {{"--range=10:20", "in.bin"}, false, 10, 20, 0, 0},
      {{"in.bin", "--range", ":20"}, false, -1, 20, 0, 0},
      {{"--range=10:", "in.bin"}, false, 10, -1, 0, 0},
      {{"--range=:", "in.bin"}, false, -1, -1, 0, 0},
      {{"--range=7:7", "in.bin"}, false, 7, 7, 0, 0},
      {{"--shard", "3/16", "in.bin"}, true, 0, 0, 3, 16},
      {{"--shard=0/1", "in.bin"}, true, 0, 0, 0, 1},
      {{"--shard=0/2147483648", "in.bin"}, true, 0, 0, 0, 2147483648u},
  };
  for (const Case& c : cases) {
    const ReportOptions options = parse(c.words);
    SCOPED_TRACE(joined(c.words));
    ASSERT_EQ(options.action, ReportAction::Run) << options.usage_error;
    EXPECT_TRUE(options.range.given);
    EXPECT_EQ(options.range.is_shard, c.is_shard);
    if (c.is_shard) {
      EXPECT_EQ(options.range.shard, c.shard);
      EXPECT_EQ(options.range.shards, c.shards);
    } else {
      EXPECT_EQ(options.range.start, c.start);
      EXPECT_EQ(options.range.end, c.end);
    }
  }
  EXPECT_FALSE(parse({"in.bin"}).range.given);
}

// --merge anywhere among the options takes every FILE as a REPORT, in the
// order given.
TEST(ReportOptions, MergeTakesEveryReport) {
  const std::vector<std::vector<std::string>> cases = {
      {"--merge", "s1", "s0", "s2"},
      {"s1", "--merge", "s0", "s2"},
      {"s1", "s0", "--format=jsonl", "s2", "--merge"},
      {"--merge", "s1", "--", "s0", "s2"},
  };
  for (const std::vector<std::string>& words : cases) {
    const ReportOptions options = parse(words);
    SCOPED_TRACE(joined(words));
    EXPECT_EQ(options.action, ReportAction::Merge) << options.usage_error;
    EXPECT_EQ(options.paths, (std::vector<std::string>{"s1", "s0", "s2"}));
  }
}

}  // namespace
