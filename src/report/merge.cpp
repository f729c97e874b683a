#include "report/merge.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "output/name.h"
#include "report/names.h"
#include "report/record_format.h"
#include "report/text_out.h"

static const char kProgram[] = "smfcarve-report";

// Bytes read from a report's end to find its summary line.
static const long kSummaryReach = 64 * 1024;

// What one range's report says of itself in its summary.
struct RangeReport {
  std::string path;
  std::string input;  // the input's name, as bytes
  int64_t size;
  int64_t start;
  int64_t end;
  std::string stamp;  // the input's file number and change stamp, as text
  uint64_t accepted;
  uint64_t rejected[kRejectReasons];
};

static int merge_error(const std::string& message) {
  fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

// The last line of the file `file`, without its newline; empty when it
// has none within kSummaryReach bytes of its end.
static std::string last_line(FILE* file) {
  if (fseek(file, 0, SEEK_END) != 0) return "";
  const long size = ftell(file);
  if (size <= 0) return "";
  const long from = size > kSummaryReach ? size - kSummaryReach : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  if (fseek(file, from, SEEK_SET) != 0 ||
      fread(&tail[0], 1, tail.size(), file) != tail.size()) {
    return "";
  }
  if (tail.back() != '\n') return "";
  tail.pop_back();
  const size_t newline = tail.rfind('\n');
  if (newline == std::string::npos) return from == 0 ? tail : "";
  return tail.substr(newline + 1);
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of lower-case `hex` (as hex_bytes writes them).
static std::string bytes_of_hex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

static bool integer_at(const nlohmann::json& object, const char* key,
                       int64_t* value) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return false;
  *value = found->get<int64_t>();
  return true;
}

// Reads the summary of the report at `path` into `*report`; false with
// `*error` set when it has none or it records no range.
static bool read_range_summary(const std::string& path, RangeReport* report,
                               std::string* error) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    *error = "cannot open '" + path + "': " + strerror(errno);
    return false;
  }
  const std::string line = last_line(file);
  fclose(file);
  const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
  const nlohmann::json* summary = nullptr;
  if (parsed.is_object() && parsed.contains("summary") &&
      parsed["summary"].is_object()) {
    summary = &parsed["summary"];
  }
  if (!summary) {
    *error = "'" + path + "' ends without a summary: its run did not finish";
    return false;
  }
  const auto range = summary->find("range");
  int64_t accepted = 0;
  report->path = path;
  if (range == summary->end() || !range->is_object() ||
      !integer_at(*range, "start", &report->start) ||
      !integer_at(*range, "end", &report->end) ||
      !integer_at(*summary, "size", &report->size) ||
      !integer_at(*summary, "accepted", &accepted) ||
      !summary->contains("input") || !(*summary)["input"].is_string()) {
    *error = "'" + path + "' is not the report of a range (--range, --shard)";
    return false;
  }
  report->accepted = static_cast<uint64_t>(accepted);
  report->input = (*summary)["input"].get<std::string>();
  if (summary->contains("input_hex") && (*summary)["input_hex"].is_string()) {
    report->input = bytes_of_hex((*summary)["input_hex"].get<std::string>());
  }
  // The device number is left out: one file on shared storage has one per
  // machine that mounts it.
  report->stamp = range->contains("file") ? range->at("file").dump() : "";
  report->stamp += "/";
  report->stamp +=
      range->contains("changed") ? range->at("changed").dump() : "";
  const nlohmann::json& reasons = (*summary)["reasons"];
  for (int i = 0; i < kRejectReasons; ++i) {
    int64_t count = 0;
    if (!reasons.is_object() ||
        !integer_at(reasons, reject_reason_name(static_cast<RejectReason>(i)),
                    &count)) {
      *error = "'" + path + "' has a summary without its reasons";
      return false;
    }
    report->rejected[i] = static_cast<uint64_t>(count);
  }
  return true;
}

// Checks that the reports, sorted by range, are of one input and tile it.
// Returns "" or what is wrong.
static std::string check_tiling(const std::vector<RangeReport>& reports) {
  const RangeReport& first = reports.front();
  std::string problems;
  int64_t covered = 0;
  for (const RangeReport& report : reports) {
    if (report.input != first.input || report.size != first.size ||
        report.stamp != first.stamp) {
      return "'" + report.path + "' and '" + first.path +
             "' are reports of different inputs";
    }
    if (report.start > covered) {
      problems += "missing: bytes [" + std::to_string(covered) + ", " +
                  std::to_string(report.start) + ") of the input\n";
    } else if (report.start < covered && report.end > report.start) {
      return "'" + report.path + "' overlaps another report at bytes [" +
             std::to_string(report.start) + ", " +
             std::to_string(std::min(covered, report.end)) + ")";
    }
    covered = std::max(covered, report.end);
  }
  if (covered < first.size) {
    problems += "missing: bytes [" + std::to_string(covered) + ", " +
                std::to_string(first.size) + ") of the input\n";
  }
  return problems;
}

// Rewrites the accepted record `line` with smfcarve's number `number` and
// its output name for `stem`, in place of the range's own. False when the
// record has no number.
static bool renumber(std::string* line, uint64_t number,
                     const std::string& stem) {
  const size_t at = line->find(",\"number\":");
  const size_t output = line->find(",\"output\":\"", at);
  if (at == std::string::npos || output == std::string::npos) return false;
  // The name's JSON string ends at the first quote not escaped.
  size_t end = output + 11;
  while (end < line->size() && (*line)[end] != '"') {
    end += (*line)[end] == '\\' ? 2 : 1;
  }
  if (end >= line->size()) return false;
  ++end;
  if (line->compare(end, 15, ",\"output_hex\":\"") == 0) {
    end = line->find('"', end + 15);
    if (end == std::string::npos) return false;
    ++end;
  }
  const std::string name = output_name_for_stem(stem, number);
  std::string text = ",\"number\":" + std::to_string(number);
  text += ",\"output\":" + json_string(name);
  if (!is_utf8(name)) text += ",\"output_hex\":\"" + hex_bytes(name) + "\"";
  line->replace(at, end - at, text);
  return true;
}

// Copies the records of `report` to `out`, numbering its accepted ones
// from `*number` on, and its run record only if `*run_written` is false
// (the first range's run record comes first).
// False with `*error` set when it cannot be read or is not as its summary
// says.
static bool copy_records(const RangeReport& report, const std::string& stem,
                         uint64_t* number, bool* run_written, TextOut* out,
                         std::string* error) {
  FILE* file = fopen(report.path.c_str(), "rb");
  if (!file) {
    *error = "cannot open '" + report.path + "': " + strerror(errno);
    return false;
  }
  uint64_t accepted = 0;
  std::string line;
  std::string pending;
  char chunk[64 * 1024];
  bool ok = true;
  size_t got;
  while (ok && (got = fread(chunk, 1, sizeof chunk, file)) > 0) {
    pending.append(chunk, got);
    size_t from = 0;
    size_t newline;
    while (ok && (newline = pending.find('\n', from)) != std::string::npos) {
      line.assign(pending, from, newline - from);
      from = newline + 1;
      if (line.compare(0, 7, "{\"run\":") == 0) {
        if (!*run_written) out->buffer.append(line).append("\n");
        *run_written = true;
        continue;
      }
      if (line.compare(0, 11, "{\"summary\":") == 0) continue;
      if (line.find(",\"status\":\"accepted\"") != std::string::npos) {
        ok = renumber(&line, *number + accepted, stem);
        ++accepted;
      }
      out->buffer.append(line).append("\n");
      text_out_maybe_flush(out);
    }
    pending.erase(0, from);
  }
  if (ferror(file)) ok = false;
  fclose(file);
  if (!ok || accepted != report.accepted) {
    *error = "'" + report.path + "' is not as its summary says";
    return false;
  }
  *number += accepted;
  return true;
}

int merge_reports(const std::vector<std::string>& paths) {
  const auto began = std::chrono::steady_clock::now();
  std::vector<RangeReport> reports(paths.size());
  std::string error;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!read_range_summary(paths[i], &reports[i], &error)) {
      return merge_error(error);
    }
  }
  std::sort(reports.begin(), reports.end(),
            [](const RangeReport& a, const RangeReport& b) {
              return a.start != b.start ? a.start < b.start : a.end < b.end;
            });
  const std::string problems = check_tiling(reports);
  if (!problems.empty()) {
    fputs(problems.c_str(), stderr);
    return merge_error("the reports do not cover the whole input");
  }
  const std::string& input = reports.front().input;
  const std::string stem = output_stem(input);
  TextOut out;
  out.failed = false;
  out.error = 0;
  uint64_t number = 0;
  bool run_written = false;
  ReportSummary summary = {};
  summary.input = &input;
  summary.size = reports.front().size;
  for (const RangeReport& report : reports) {
    if (!copy_records(report, stem, &number, &run_written, &out, &error)) {
      return merge_error(error);
    }
    for (int i = 0; i < kRejectReasons; ++i) {
      summary.rejected[i] += report.rejected[i];
    }
  }
  summary.accepted = number;
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began)
          .count();
  append_summary(&out.buffer, ReportFormat::Jsonl, summary);
  if (!text_out_flush(&out)) {
    return merge_error(std::string("cannot write standard output: ") +
                       strerror(out.error ? out.error : EIO));
  }
  return 0;
}
