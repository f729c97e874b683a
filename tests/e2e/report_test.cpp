// smfcarve-report run as a user runs it: its records held against the
// plain model of the scan and against smfcarve's own outputs, its checks
// against files made to fail, and its failures.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "reference_model.h"
#include "test_files.h"
#include "tool_harness.h"

namespace {

typedef nlohmann::json Json;

// Runs smfcarve-report (SMFCARVE_REPORT_BIN overrides the one built here)
// through the harness, which runs the binary SMFCARVE_BIN names.
RunResult run_report(const std::string& cwd,
                     const std::vector<std::string>& args,
                     const RunSetup& setup = RunSetup()) {
  const char* given = getenv("SMFCARVE_REPORT_BIN");
  const char* before = getenv("SMFCARVE_BIN");
  const std::string saved = before ? before : "";
  setenv("SMFCARVE_BIN", given && *given ? given : SMFCARVE_REPORT_DEFAULT_BIN,
         1);
  RunResult result = run_tool(cwd, args, setup);
  if (before) {
    setenv("SMFCARVE_BIN", saved.c_str(), 1);
  } else {
    unsetenv("SMFCARVE_BIN");
  }
  return result;
}

std::string sha256_of(const unsigned char* bytes, size_t size) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes, size, value, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    snprintf(pair, sizeof pair, "%02x", value[i]);
    hex += pair;
  }
  return hex;
}

// The records and the summary of a JSON lines report; fails the test
// when a line is not JSON or the summary is not last.
struct Report {
  std::vector<Json> records;
  Json summary;
};

Report parse_report(const std::string& out) {
  Report report;
  bool complete;
  std::vector<std::string> lines = split_lines(out, &complete);
  EXPECT_TRUE(out.empty() || complete) << "last line incomplete";
  for (size_t i = 0; i < lines.size(); ++i) {
    Json value = Json::parse(lines[i], nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << "not JSON: " << lines[i];
    if (value.contains("summary")) {
      EXPECT_EQ(i + 1, lines.size()) << "summary not last";
      report.summary = value["summary"];
    } else {
      report.records.push_back(value);
    }
  }
  EXPECT_TRUE(report.summary.is_object()) << "no summary line";
  return report;
}

void replace_all_in(std::string* text, const std::string& from,
                    const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

bool is_ascii(const std::string& text) {
  for (unsigned char byte : text) {
    if (byte >= 0x80) return false;
  }
  return true;
}

std::string output_name(const std::string& stem, size_t number) {
  char digits[24];
  snprintf(digits, sizeof digits, "%02zu", number);
  return stem + digits + ".MID";
}

// Returns "" when the report's records match the model's steps over
// `input` (written as GAME.DAT) in kind, offsets, reasons, numbers, names
// and digests, and its summary their counts; else the first difference.
std::string compare_with_model(const std::string& dir, const Bytes& input) {
  write_file(dir + "/GAME.DAT", input);
  RunResult run = run_report(dir, {"GAME.DAT"});
  if (!run.exited || run.status != 0 || !run.err.empty()) {
    return "status " + std::to_string(run.status) + ", " + run.err;
  }
  Report report = parse_report(run.out);
  std::vector<ModelStep> steps = model_scan(input);
  steps.pop_back();  // the end
  if (steps.size() != report.records.size()) {
    return "model " + std::to_string(steps.size()) + " records, report " +
           std::to_string(report.records.size());
  }
  size_t accepted = 0, rejected = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const ModelStep& step = steps[i];
    const Json& r = report.records[i];
    const std::string where = "record " + std::to_string(i) + " " + r.dump() +
                              " model " + describe_step(step);
    if (r["offset"] != step.start) return where;
    if (step.kind == ModelKind::Accepted) {
      if (r["status"] != "accepted" || r["end"] != step.end ||
          r["length"] != step.end - step.start || r["number"] != accepted ||
          r["output"] != output_name("GAME", accepted) ||
          r["sha256"] !=
              sha256_of(input.data() + step.start,
                        static_cast<size_t>(step.end - step.start))) {
        return where;
      }
      ++accepted;
    } else {
      if (r["status"] != "rejected" ||
          r["reason"] != reason_name(step.reason) || r["at"] != step.at) {
        return where;
      }
      if (step.reason == ModelReason::MissingTrack &&
          r["found"] != step.found) {
        return where;
      }
      ++rejected;
    }
  }
  const Json& s = report.summary;
  if (s["input"] != "GAME.DAT" || s["size"] != input.size() ||
      s["accepted"] != accepted || s["rejected"] != rejected ||
      s["candidates"] != accepted + rejected) {
    return "summary " + s.dump();
  }
  return "";
}

Bytes random_input(uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes input;
  const size_t pieces = rng() % 10;
  for (size_t i = 0; i < pieces; ++i) {
    const unsigned a = rng(), b = rng();
    switch (rng() % 8) {
      case 0:
        append(&input, make_smf(1 + a % 3, 4 + b % 40, a));
        break;
      case 1:
        append(&input, header_chunk(a % 3, b % 4));
        break;
      case 2:
        append(&input, track_chunk(track_events(4 + a % 30, b)));
        break;
      case 3:
        append(&input, bytes_of(a % 2 ? "MTrk" : "MThd"));
        break;
      case 4:
        append(&input, Bytes{0xFF, 0x2F, 0x00});
        break;
      default:
        append(&input, junk(a % 50, b));
    }
  }
  if (rng() % 4 == 0 && !input.empty()) input.resize(rng() % input.size());
  return input;
}

TEST(ReportAgainstModel, RandomInputs) {
  Scratch scratch;
  int failures = 0;
  const uint32_t seeds = launched() ? 60 : 300;
  for (uint32_t seed = 1; seed <= seeds && failures < 3; ++seed) {
    const std::string difference =
        compare_with_model(scratch.dir, random_input(seed));
    if (!difference.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ": " << difference;
    }
  }
}

// Each reason, and the headers smfcarve's scan meets after the last file
// it could accept.
TEST(ReportAgainstModel, EveryReason) {
  const Bytes one = make_smf(1, 20, 5);
  const Bytes flood_unit = {'M', 'T', 'h', 'd', 0, 0, 0,
                            6,   0,   1,   0,   1, 0, 0x60};
  Bytes flood;
  for (int i = 0; i < 3000; ++i) append(&flood, flood_unit);
  const Bytes inputs[] = {
      concat({junk(9), one, header_chunk(2, 1), one}),
      concat({header_chunk(1, 3), track_chunk(track_events(10)), one}),
      concat({header_chunk(1, 1), track_chunk(track_events(10)),
              track_chunk(track_events(10)), one}),
      concat({header_chunk(0, 1), bytes_of("MTrk"), junk(20), one}),
      concat({one, bytes_of("MThd"), Bytes{0, 0, 0, 6, 0}}),
      concat({one, flood, junk(3), flood}),
  };
  Scratch scratch;
  for (const Bytes& input : inputs) {
    EXPECT_EQ("", compare_with_model(scratch.dir, input));
  }
}

// The records of a run on one processor, where the files are worked on
// in turn, equal those of a run with threads for them, byte for byte but
// the time taken.
TEST(ReportThreads, SameRecordsOnOneProcessorAsOnAll) {
  Bytes input;
  const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 0x60};
  for (unsigned i = 0; i < 600; ++i) {
    append(&input, make_smf(1 + i % 3, 20 + i * 37 % 3000, i));
    if (i % 50 == 0) {
      for (int j = 0; j < 2000; ++j) append(&input, header);
    }
  }
  Scratch scratch;
  write_file(scratch.dir + "/in.bin", input);
  auto without_time = [](std::string text) {
    const size_t at = text.rfind("seconds");
    return at == std::string::npos ? text : text.substr(0, at);
  };
  for (const char* format : {"jsonl", "dfxml"}) {
    SCOPED_TRACE(format);
    RunResult all = run_report(scratch.dir, {"--format", format, "in.bin"});
    RunSetup one;
    one.in_child = keep_to_one_processor;
    RunResult alone =
        run_report(scratch.dir, {"--format", format, "in.bin"}, one);
    ASSERT_EQ(0, all.status) << all.err;
    ASSERT_EQ(0, alone.status) << alone.err;
    EXPECT_GT(all.out.size(), 100000u);
    EXPECT_TRUE(without_time(all.out) == without_time(alone.out));
  }
}

// Numbers, names and digests against the files smfcarve writes from the
// same input in the same directory: the sample, more than a hundred
// outputs, a long name cut, and a name that is not UTF-8.
TEST(ReportAgainstSmfcarve, SameNumbersNamesAndDigests) {
  Bytes many;
  for (unsigned i = 0; i < 103; ++i) {
    append(&many, junk(3, i));
    append(&many, make_smf(1 + i % 2, 10 + i, i));
  }
  struct Case {
    std::string name;
    Bytes input;
  };
  const Case cases[] = {
      {"SAMPLE.DAT", read_file(SMFCARVE_SOURCE_DIR "/examples/SAMPLE.DAT")},
      {"many.bin", many},
      {"LONGERNAME.ROM", make_smf(2, 30)},
      {"caf\xE9.dat", concat({make_smf(1, 30), make_smf(1, 31)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.input.empty());
    // A byte name means another name to Windows: names_test covers those.
    if (!posix_tool() && !is_ascii(c.name)) continue;
    Scratch carve;
    Scratch listed;
    write_file(carve.dir + "/" + c.name, c.input);
    write_file(listed.dir + "/" + c.name, c.input);
    RunResult carved = run_tool(carve.dir, {c.name});
    ASSERT_EQ(0, carved.status) << carved.err;
    RunResult run = run_report(listed.dir, {c.name});
    ASSERT_EQ(0, run.status) << run.err;
    Report report = parse_report(run.out);
    std::vector<std::string> names;
    for (const Json& r : report.records) {
      if (r["status"] != "accepted") continue;
      // The name rebuilt from its hex where it is not UTF-8.
      std::string name = r["output"];
      if (r.contains("output_hex")) {
        const std::string hex = r["output_hex"];
        name.clear();
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
          name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
      }
      names.push_back(name);
      Bytes written = read_file(carve.dir + "/" + name);
      EXPECT_EQ(r["sha256"], sha256_of(written.data(), written.size())) << name;
      EXPECT_EQ(r["length"], written.size()) << name;
    }
    names.push_back(c.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, list_dir(carve.dir));
    EXPECT_EQ(std::vector<std::string>{c.name}, list_dir(listed.dir));
    if (c.name == "caf\xE9.dat") {
      EXPECT_EQ("636166e92e646174", report.summary["input_hex"]);
    }
  }
}

// Events of a track that a player reads: notes with running status, a
// text, a system-exclusive message, and the end.
Bytes good_events() {
  return Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF,
               0x01, 0x02, 'h',  'i',  0x00, 0xF0, 0x02, 0x7E, 0xF7,
               0x81, 0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00};
}

Bytes track_with_length(const Bytes& events, uint32_t length) {
  Bytes chunk = track_chunk(events);
  for (int i = 0; i < 4; ++i) chunk[4 + i] = (length >> (24 - 8 * i)) & 0xFF;
  return chunk;
}

TEST(ReportChecks, FilesMadeToFail) {
  const Bytes good = track_chunk(good_events());  // 34 bytes
  const uint32_t events = static_cast<uint32_t>(good_events().size());
  Bytes bad_note = good_events();
  bad_note[3] = 0x90;  // a data byte 0x90 inside a note
  Bytes past = good_events();
  past[10] = 0x40;  // the text's length runs past the track
  Bytes no_end = good_events();
  no_end.resize(no_end.size() - 4);
  append(&no_end, Bytes{0x00, 0x80, 0x3C, 0x00});
  Bytes header_10 = header_chunk(1, 2);
  header_10[7] = 10;
  Bytes long_delta = good_events();
  long_delta.insert(long_delta.begin(), {0x81, 0x81, 0x81, 0x81});
  Bytes no_status = good_events();
  no_status.insert(no_status.begin(), {0x00, 0x3C, 0x40});
  struct Case {
    const char* name;
    Bytes smf;
    Json chunks;
    Json events;
  };
  // The file starts at offset 5 of the input: the offsets are the input's.
  const Case cases[] = {
      {"good", concat({header_chunk(1, 2), good, good}), "ok", "ok"},
      {"header length 10", concat({header_10, good, good}),
       Json{{"at", 5}, {"declared", 10}, {"implied", 6}}, "ok"},
      {"first track length short",
       concat({header_chunk(1, 2), track_with_length(good_events(), 20), good}),
       Json{{"at", 19}, {"declared", 20}, {"implied", events}}, "ok"},
      {"first track length long",
       concat({header_chunk(1, 2), track_with_length(good_events(), 40), good}),
       Json{{"at", 19}, {"declared", 40}, {"implied", events}}, "ok"},
      {"last track length past the end",
       concat({header_chunk(0, 1), track_with_length(good_events(), 99)}),
       Json{{"at", 19}, {"declared", 99}, {"implied", events}}, "ok"},
      {"data byte 0x90 inside a note",
       concat({header_chunk(0, 1), track_chunk(bad_note)}), "ok",
       Json{{"at", 5 + 22 + 3},
            {"problem", "status byte inside a channel message"}}},
      {"meta length past the track",
       concat({header_chunk(1, 2), track_chunk(past), good}), "ok",
       Json{{"at", 5 + 22 + 8}, {"problem", "meta length past the track"}}},
      {"missing end of track",
       concat({header_chunk(1, 2), track_chunk(no_end), good}), "ok",
       Json{{"at", 5 + 22 + 26}, {"problem", "no end of track"}}},
      {"delta time of 5 bytes",
       concat({header_chunk(0, 1), track_chunk(long_delta)}), "ok",
       Json{{"at", 5 + 22}, {"problem", "delta time longer than 4 bytes"}}},
      {"data byte without running status",
       concat({header_chunk(0, 1), track_chunk(no_status)}), "ok",
       Json{{"at", 5 + 22 + 1},
            {"problem", "data byte without a running status"}}},
  };
  Scratch scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(scratch.dir + "/in.bin", concat({junk(5), c.smf, junk(4)}));
    RunResult run = run_report(scratch.dir, {"--hash", "none", "in.bin"});
    ASSERT_EQ(0, run.status) << run.err;
    Report report = parse_report(run.out);
    ASSERT_EQ(1u, report.records.size());
    const Json& r = report.records[0];
    EXPECT_EQ("accepted", r["status"]);
    EXPECT_FALSE(r.contains("sha256"));
    EXPECT_EQ(c.chunks, r["chunks"]);
    EXPECT_EQ(c.events, r["events"]);
  }
}

TEST(ReportOptions, DigestsAsListed) {
  Scratch scratch;
  write_file(scratch.dir + "/in.bin", make_smf(1, 30));
  RunResult run = run_report(scratch.dir, {"--hash=md5,sha1", "in.bin"});
  ASSERT_EQ(0, run.status) << run.err;
  Report report = parse_report(run.out);
  ASSERT_EQ(1u, report.records.size());
  const Json& r = report.records[0];
  EXPECT_FALSE(r.contains("sha256"));
  // Digests of the bytes "abc" are well known; here those of the file.
  const Bytes smf = make_smf(1, 30);
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::string hex;
  char pair[3];
  EVP_Digest(smf.data(), smf.size(), value, &length, EVP_md5(), nullptr);
  for (unsigned int i = 0; i < length; ++i) {
    snprintf(pair, sizeof pair, "%02x", value[i]);
    hex += pair;
  }
  EXPECT_EQ(hex, r["md5"]);
  ASSERT_TRUE(r.contains("sha1"));
  EXPECT_EQ(40u, r["sha1"].get<std::string>().size());
}

TEST(ReportOptions, HelpVersionAndUsageErrors) {
  Scratch scratch;
  write_file(scratch.dir + "/in.bin", make_smf(1, 30));
  RunResult help = run_report(scratch.dir, {"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("Usage: smfcarve-report [OPTION]... FILE"));
  RunResult version = run_report(scratch.dir, {"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(0u, version.out.find("smfcarve-report (smfcarve) "));
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"--format", "xml", "in.bin"},
      {"--hash=sha512", "in.bin"},
      {"--hash"},
      {"--frobnicate", "in.bin"},
      {"--format=dfxml", "in.bin", "in.bin"},
  };
  for (const std::vector<std::string>& args : wrong) {
    RunResult run = run_report(scratch.dir, args);
    EXPECT_EQ(2, run.status) << run.err;
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0u, run.err.find("smfcarve-report: ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("--help"));
  }
}

// A failure: status 1, the program's name and the cause on standard
// error, and no summary.
void expect_failure(const RunResult& run, const std::string& cause) {
  EXPECT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(0u, run.err.find("smfcarve-report: ")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find(cause)) << run.err;
  EXPECT_EQ(std::string::npos, run.out.find("\"summary\""));
}

// The input cut and grown back while the report reads an accepted file,
// after the scan went past it: strace holds the report's first read of
// the input back by three seconds, and the change comes meanwhile. Its
// digest would be that of zeros, so the report fails rather than vouch
// for it.
TEST(ReportFailures, InputChangedDuringTheRun) {
  SKIP_UNLESS_STRACE_RUNS_THE_TOOL();
  Scratch scratch;
  const size_t kSize = 8 * 1024 * 1024;
  const std::string input = scratch.dir + "/GAME.DAT";
  write_file(input, make_smf_of_size(kSize, 4));
  const char* given = getenv("SMFCARVE_REPORT_BIN");
  const std::string report =
      given && *given ? given : SMFCARVE_REPORT_DEFAULT_BIN;
  double started = 0;
  bool changed = false;
  RunSetup setup;
  setup.poll = [&](pid_t) {
    if (changed) return;
    if (started == 0) started = seconds_now();
    if (seconds_now() < started + 0.5) return;
    ASSERT_EQ(truncate(input.c_str(), 1024 * 1024), 0);
    ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(kSize)), 0);
    changed = true;
  };
  setup.in_child = [&report, &input] {
    exec_strace({"-o", "/dev/null", "-P", input, "-e", "trace=pread64", "-e",
                 "inject=pread64:delay_enter=3000000:when=1"},
                {report, "GAME.DAT"});
  };
  expect_failure(run_report(scratch.dir, {"GAME.DAT"}, setup),
                 "cannot read 'GAME.DAT'");
  EXPECT_TRUE(changed);
}

TEST(ReportFailures, InputsThatCannotBeRead) {
  Scratch scratch;
  // The causes as the C library words them, on a POSIX host.
  expect_failure(run_report(scratch.dir, {"missing.bin"}),
                 posix_tool() ? "cannot open 'missing.bin': No such file"
                              : "'missing.bin'");
  expect_failure(run_report(scratch.dir, {"."}),
                 posix_tool() ? "cannot read '.'" : "'.'");
  if (posix_tool() && geteuid() != 0) {
    write_file(scratch.dir + "/locked.bin", make_smf(1, 30));
    chmod((scratch.dir + "/locked.bin").c_str(), 0);
    expect_failure(run_report(scratch.dir, {"locked.bin"}),
                   "Permission denied");
  }
}

// A large report, so that the writes go on past any pipe's buffer.
Bytes many_records() {
  Bytes input;
  for (int i = 0; i < 4000; ++i) append(&input, make_smf(1, 10, i));
  return input;
}

TEST(ReportFailures, StandardOutputFull) {
  SKIP_UNDER_LAUNCHER("/dev/full");
  Scratch scratch;
  write_file(scratch.dir + "/in.bin", many_records());
  RunSetup setup;
  setup.in_child = [] {
    int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, 1) < 0) _exit(125);
  };
  for (const char* format : {"jsonl", "dfxml"}) {
    expect_failure(
        run_report(scratch.dir, {"--format", format, "in.bin"}, setup),
        "cannot write standard output: No space left on device");
  }
}

TEST(ReportFailures, PipeClosedEarly) {
  SKIP_UNDER_LAUNCHER("pipes");
  Scratch scratch;
  write_file(scratch.dir + "/in.bin", many_records());
  RunSetup setup;
  setup.in_child = [] {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) _exit(125);
    close(ends[0]);
    close(ends[1]);
  };
  expect_failure(run_report(scratch.dir, {"in.bin"}, setup),
                 "cannot write standard output: Broken pipe");
}

// A closed standard output is a failed write, whatever the run opens on
// descriptor 1 meanwhile.
TEST(ReportFailures, StandardOutputClosed) {
  Scratch scratch;
  write_file(scratch.dir + "/in.bin", make_smf(1, 30));
  RunSetup setup;
  setup.closed = {1};
  for (const char* format : {"jsonl", "dfxml"}) {
    expect_failure(
        run_report(scratch.dir, {"--format", format, "in.bin"}, setup),
        "cannot write standard output");
  }
  RunResult version = run_report(scratch.dir, {"--version"}, setup);
  EXPECT_EQ(1, version.status) << version.err;
}

// Under a limit on the address space that the records of many small
// files outgrow, the run says it lacks memory and fails, as smfcarve
// does, instead of ending on an uncaught exception.
TEST(ReportFailures, OutOfMemory) {
  SKIP_UNDER_LAUNCHER("ulimit -v");
  if (launched()) {
    GTEST_SKIP() << "the limit on the address space holds the emulator too";
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime reserves more address space than "
                  "the limit here";
#endif
  Scratch scratch;
  const Bytes smf = make_smf(1, 1);
  Bytes input;
  for (int i = 0; i < 200000; ++i) append(&input, smf);
  write_file(scratch.dir + "/in.bin", input);
  RunSetup setup;
  setup.in_child = [] {
    const rlim_t kMost = 10100 * 1024;
    struct rlimit limit = {kMost, kMost};
    setrlimit(RLIMIT_AS, &limit);
  };
  expect_failure(run_report(scratch.dir, {"in.bin"}, setup),
                 "cannot allocate memory");
}

// The README's jq recipes, as printed there and in the manual page, run
// on an input with a lost file and an output no player reads.
std::string read_text(const std::string& path) {
  const Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string readme_block_with(const std::string& part) {
  const std::string text = read_text(SMFCARVE_SOURCE_DIR "/README.md");
  const size_t at = text.find(part);
  if (at == std::string::npos) return "";
  const size_t start = text.rfind("```sh\n", at);
  const size_t end = text.find("```", at);
  return text.substr(start + 6, end - start - 6);
}

TEST(ReportReadme, JqRecipesFindTheLostFileAndTheUnreadableOutput) {
  SKIP_UNDER_LAUNCHER("bash and jq");
  if (system("jq --version >/dev/null 2>&1") != 0) {
    if (getenv("CI")) FAIL() << "jq is missing";
    GTEST_SKIP() << "jq is missing";
  }
  std::string recipes = readme_block_with("jq -c --argjson lost");
  ASSERT_FALSE(recipes.empty());
  // The manual page prints the same commands.
  std::string manual = read_text(SMFCARVE_SOURCE_DIR "/man/smfcarve-report.1");
  replace_all_in(&manual, "\\e", "\\");
  replace_all_in(&manual, "\\-", "-");
  replace_all_in(&manual, "\\(aq", "'");
  EXPECT_NE(std::string::npos, manual.find(recipes)) << recipes;
  const Bytes good = concat({header_chunk(0, 1), track_chunk(good_events())});
  Bytes bad = good;
  bad[21] = 0x7F;  // a wrong track length
  // The lost file: its second track tag overwritten.
  Bytes second = track_chunk(good_events());
  second[0] = 'X';
  const Bytes lost =
      concat({header_chunk(1, 2), track_chunk(good_events()), second});
  const Bytes input = concat({junk(100), good, lost, bad});
  Scratch scratch;
  write_file(scratch.dir + "/dump.img", input);
  replace_all_in(&recipes, "123456", std::to_string(100 + good.size() + 30));
  // The recipes call the report by name: here the one built, through the
  // emulator of a cross build.
  const std::string script = scratch.dir + "/recipes.sh";
  write_file(script,
             bytes_of("smfcarve-report() { " SMFCARVE_REPORT_EMULATOR
                      " " SMFCARVE_REPORT_DEFAULT_BIN " \"$@\"; }\ncd " +
                      scratch.dir + "\n" + recipes));
  FILE* pipe = popen(("bash " + script).c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, got);
  EXPECT_EQ(0, pclose(pipe));
  bool complete;
  const std::vector<std::string> lines = split_lines(out, &complete);
  ASSERT_EQ(2u, lines.size()) << out;
  Json rejected = Json::parse(lines[0]);
  EXPECT_EQ(100 + good.size(), rejected["offset"]);
  EXPECT_EQ("missing-track", rejected["reason"]);
  EXPECT_EQ("dump01.MID", lines[1]);
}

}  // namespace
