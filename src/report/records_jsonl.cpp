// The records as JSON lines.
#include "report/records_jsonl.h"

#include "report/names.h"
#include "report/text_out.h"

// ,"format":…,"tracks":…,"division":… as the header's bytes hold them,
// null where the input's end cuts them off.
static void json_fields(std::string* text, const HeaderFields& fields) {
  text->append(",\"format\":");
  if (fields.has_counts) {
    text_out_number(text, fields.format);
    text->append(",\"tracks\":");
    text_out_number(text, fields.tracks);
  } else {
    text->append("null,\"tracks\":null");
  }
  text->append(",\"division\":");
  if (fields.has_division) {
    text_out_number(text, fields.division);
  } else {
    text->append("null");
  }
}

// "key":name and, where the name is not valid UTF-8, the hex of its bytes
// beside it as "key_hex".
static void json_name(std::string* text, const char* key,
                      const std::string& name) {
  text->append("\"").append(key).append("\":").append(json_string(name));
  if (!is_utf8(name)) {
    text->append(",\"").append(key).append("_hex\":\"");
    text->append(hex_bytes(name)).append("\"");
  }
}

// ,"sha256":"…" for each digest of `kinds`, in the order asked for.
static void json_digests(std::string* text,
                         const std::vector<DigestKind>& kinds,
                         const std::vector<std::string>& digests) {
  for (size_t i = 0; i < kinds.size(); ++i) {
    text->append(",\"").append(digest_name(kinds[i]));
    text->append("\":\"").append(digests[i]).append("\"");
  }
}

// ,"notes":[{"note":…,"at":…,"count":…}] : what the events check took
// past SMF 1.0, first place and count by kind; nothing without a note.
static void json_notes(std::string* text, const SmfChecks& checks) {
  if (!smf_checks_have_notes(checks)) return;
  text->append(",\"notes\":[");
  bool first = true;
  for (int kind = 0; kind < kSmfNoteKinds; ++kind) {
    const SmfNote& note = checks.notes[kind];
    if (note.count == 0) continue;
    text->append(first ? "{\"note\":\"" : ",{\"note\":\"");
    text->append(smf_note_text(static_cast<SmfNoteKind>(kind)));
    text->append("\",\"at\":");
    text_out_number(text, note.at);
    text->append(",\"count\":");
    text_out_number(text, static_cast<int64_t>(note.count));
    text->append("}");
    first = false;
  }
  text->append("]");
}

// ,"chunks":…,"events":… : "ok", or where and what the first problem is;
// then the notes.
static void json_checks(std::string* text, const SmfChecks& checks) {
  if (checks.chunks_ok) {
    text->append(",\"chunks\":\"ok\"");
  } else {
    text->append(",\"chunks\":{\"at\":");
    text_out_number(text, checks.chunk_at);
    text->append(",\"declared\":");
    text_out_number(text, checks.chunk_declared);
    text->append(",\"implied\":");
    text_out_number(text, checks.chunk_implied);
    text->append("}");
  }
  if (checks.events_ok) {
    text->append(",\"events\":\"ok\"");
  } else {
    text->append(",\"events\":{\"at\":");
    text_out_number(text, checks.event_at);
    text->append(",\"problem\":\"").append(checks.problem).append("\"}");
  }
  json_notes(text, checks);
}

std::string jsonl_input_field(const std::string& path) {
  std::string field = ",";
  json_name(&field, "input", path);
  return field;
}

void jsonl_accepted(std::string* text, const AcceptedRecord& record) {
  text->append("{\"offset\":");
  text_out_number(text, record.start);
  if (record.input_field) text->append(*record.input_field);
  text->append(",\"status\":\"accepted\"");
  json_fields(text, record.fields);
  text->append(",\"end\":");
  text_out_number(text, record.end);
  text->append(",\"length\":");
  text_out_number(text, record.end - record.start);
  text->append(",\"number\":");
  text_out_number(text, static_cast<int64_t>(record.number));
  text->append(",");
  json_name(text, "output", *record.output);
  if (record.file) {
    text->append(",");
    json_name(text, "file", *record.file);
  }
  json_digests(text, *record.digest_kinds, *record.digests);
  json_checks(text, *record.checks);
  text->append("}\n");
}

// ,"salvage":{"rule":…,"end":…,"length":…,digests,checks[,"other":{…}]}
// Not inlined: inside jsonl_rejected, which floods run millions of times,
// it would leave the appends there calls that measure each literal.
static __attribute__((noinline)) void json_salvage(
    std::string* text, StreamOffset start, const SalvageRecord& salvage) {
  text->append(",\"salvage\":{\"rule\":\"");
  text->append(salvage_rule_name(salvage.rule)).append("\",\"end\":");
  text_out_number(text, salvage.end);
  text->append(",\"length\":");
  text_out_number(text, salvage.end - start);
  json_digests(text, salvage.digest_kinds, salvage.digests);
  json_checks(text, salvage.checks);
  if (salvage.other_found) {
    const SalvageRule other = salvage.rule == SalvageRule::ChunkLengths
                                  ? SalvageRule::DeclaredTracks
                                  : SalvageRule::ChunkLengths;
    text->append(",\"other\":{\"rule\":\"").append(salvage_rule_name(other));
    text->append("\",\"end\":");
    text_out_number(text, salvage.other_end);
    text->append("}");
  }
  text->append("}");
}

void jsonl_rejected(std::string* text, const RejectedRecord& record) {
  text->append("{\"offset\":");
  text_out_number(text, record.start);
  if (record.input_field) text->append(*record.input_field);
  text->append(",\"status\":\"rejected\"");
  json_fields(text, record.fields);
  text->append(",\"reason\":\"").append(reject_reason_name(record.reason));
  text->append("\",\"at\":");
  text_out_number(text, record.at);
  if (record.reason == RejectReason::MissingTrack) {
    text->append(",\"found\":");
    text_out_number(text, record.tracks_found);
  }
  if (record.salvage) json_salvage(text, record.start, *record.salvage);
  text->append("}\n");
}

void jsonl_summary(std::string* text, const ReportSummary& summary) {
  const uint64_t rejected = summary_rejected(summary);
  text->append("{\"summary\":{");
  json_name(text, "input", *summary.input);
  text->append(",\"size\":");
  text_out_number(text, summary.size);
  text->append(",\"candidates\":");
  text_out_number(text, static_cast<int64_t>(summary.accepted + rejected));
  text->append(",\"accepted\":");
  text_out_number(text, static_cast<int64_t>(summary.accepted));
  text->append(",\"rejected\":");
  text_out_number(text, static_cast<int64_t>(rejected));
  text->append(",\"reasons\":{");
  for (int i = 0; i < kRejectReasons; ++i) {
    text->append(i > 0 ? ",\"" : "\"");
    text->append(reject_reason_name(static_cast<RejectReason>(i)));
    text->append("\":");
    text_out_number(text, static_cast<int64_t>(summary.rejected[i]));
  }
  text->append("}");
  if (summary.range) append_range_fields(text, *summary.range);
  text->append(",\"seconds\":");
  text_out_seconds(text, summary.seconds);
  text->append("}}\n");
}
