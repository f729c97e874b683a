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

}  // namespace
