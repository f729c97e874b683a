// The records as DFXML.
#include "report/records_dfxml.h"

#include "report/names.h"
#include "report/salvage.h"
#include "report/text_out.h"

// ` key="value"`
static void xml_attribute(std::string* text, const char* key, int64_t value) {
  text->append(" ").append(key).append("=\"");
  text_out_number(text, value);
  text->append("\"");
}

// The header's fields as attributes; those the input's end cuts off are
// left out.
static void xml_fields(std::string* text, const HeaderFields& fields) {
  if (fields.has_counts) {
    xml_attribute(text, "format", fields.format);
    xml_attribute(text, "tracks", fields.tracks);
  }
  if (fields.has_division) xml_attribute(text, "division", fields.division);
}

// A name as element text, and in the element's opening the hex of its
// bytes where XML cannot carry it as it is.
static void xml_name_element(std::string* text, const char* element,
                             const std::string& name) {
  text->append("<").append(element);
  if (!xml_can_carry(name)) {
    text->append(" smfcarve:hex=\"").append(hex_bytes(name)).append("\"");
  }
  text->append(">").append(xml_text(name)).append("</").append(element);
  text->append(">");
}

void dfxml_begin(std::string* text, const std::string& command_line,
                 const std::string& version, const std::string& input,
                 StreamOffset size) {
  text->append(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<dfxml xmlns=\"http://www.forensicswiki.org/wiki/"
      "Category:Digital_Forensics_XML\"\n"
      "       xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "       xmlns:smfcarve=\"urn:smfcarve:report:1\"\n"
      "       version=\"1.0\">\n"
      "  <metadata>\n    <dc:type>Carve Report</dc:type>\n  </metadata>\n"
      "  <creator version=\"1.0\">\n"
      "    <program>smfcarve-report</program>\n    <version>");
  text->append(xml_text(version));
  text->append("</version>\n    <execution_environment>\n      ");
  xml_name_element(text, "command_line", command_line);
  // The schema's source holds names only: the size is ours.
  text->append("\n    </execution_environment>\n  </creator>\n  <source");
  xml_attribute(text, "smfcarve:image_size", size);
  text->append(">\n    ");
  xml_name_element(text, "image_filename", input);
  text->append("\n  </source>\n");
}

// The file's size and its one run of bytes, [start, end) of the input.
static void xml_extent(std::string* text, StreamOffset start,
                       StreamOffset end) {
  text->append("\n    <filesize>");
  text_out_number(text, end - start);
  text->append(
      "</filesize>\n    <byte_runs>\n      <byte_run file_offset=\"0\"");
  xml_attribute(text, "img_offset", start);
  xml_attribute(text, "len", end - start);
  text->append("/>\n    </byte_runs>\n");
}

// A hashdigest for each digest of `kinds`.
static void xml_digests(std::string* text, const std::vector<DigestKind>& kinds,
                        const std::vector<std::string>& digests) {
  for (size_t i = 0; i < kinds.size(); ++i) {
    text->append("    <hashdigest type=\"");
    text->append(digest_name(kinds[i])).append("\">");
    text->append(digests[i]).append("</hashdigest>\n");
  }
}

// The elements inside smfcarve:smf that say where and what the first
// problem of each check is, and the notes of what it took past SMF 1.0.
static void xml_check_problems(std::string* text, const SmfChecks& checks) {
  if (!checks.chunks_ok) {
    text->append("      <smfcarve:chunks");
    xml_attribute(text, "at", checks.chunk_at);
    xml_attribute(text, "declared", checks.chunk_declared);
    xml_attribute(text, "implied", checks.chunk_implied);
    text->append("/>\n");
  }
  if (!checks.events_ok) {
    text->append("      <smfcarve:events");
    xml_attribute(text, "at", checks.event_at);
    text->append(" problem=\"").append(checks.problem).append("\"/>\n");
  }
  for (int kind = 0; kind < kSmfNoteKinds; ++kind) {
    const SmfNote& note = checks.notes[kind];
    if (note.count == 0) continue;
    text->append("      <smfcarve:note");
    xml_attribute(text, "at", note.at);
    xml_attribute(text, "count", static_cast<int64_t>(note.count));
    text->append(" note=\"");
    text->append(smf_note_text(static_cast<SmfNoteKind>(kind)));
    text->append("\"/>\n");
  }
}

// The checks' verdicts as attributes of the open `element`, then its
// close: at once where all is ok, else after the problems and notes.
static void xml_checks(std::string* text, const SmfChecks& checks,
                       const char* element) {
  text->append(checks.chunks_ok ? " chunks=\"ok\"" : " chunks=\"wrong\"");
  text->append(checks.events_ok ? " events=\"ok\"" : " events=\"wrong\"");
  if (checks.chunks_ok && checks.events_ok && !smf_checks_have_notes(checks)) {
    text->append("/>\n");
    return;
  }
  text->append(">\n");
  xml_check_problems(text, checks);
  text->append("    </").append(element).append(">\n");
}

// What DFXML has no element for: the number, the header's fields, the
// end and the checks.
static void xml_smf_element(std::string* text, const AcceptedRecord& record) {
  text->append("    <smfcarve:smf");
  xml_attribute(text, "number", static_cast<int64_t>(record.number));
  xml_fields(text, record.fields);
  xml_attribute(text, "end", record.end);
  xml_checks(text, *record.checks, "smfcarve:smf");
}

void dfxml_accepted(std::string* text, const AcceptedRecord& record) {
  text->append("  <fileobject>\n    ");
  xml_name_element(text, "filename", *record.output);
  xml_extent(text, record.start, record.end);
  xml_digests(text, *record.digest_kinds, *record.digests);
  if (record.file) {
    // Beside smfcarve:smf, where the schema admits foreign elements.
    text->append("    ");
    xml_name_element(text, "smfcarve:file", *record.file);
    text->append("\n");
  }
  xml_smf_element(text, record);
  text->append("  </fileobject>\n");
}

void dfxml_rejected(std::string* text, const RejectedRecord& record) {
  // In a namespace of its own, which DFXML readers pass over; the run
  // puts these after the last fileobject, where the schema admits them.
  text->append("  <smfcarve:rejected");
  xml_attribute(text, "offset", record.start);
  xml_fields(text, record.fields);
  text->append(" reason=\"").append(reject_reason_name(record.reason));
  text->append("\"");
  xml_attribute(text, "at", record.at);
  if (record.reason == RejectReason::MissingTrack) {
    xml_attribute(text, "found", record.tracks_found);
  }
  if (record.salvage) {
    text->append(" salvaged=\"");
    text->append(salvage_rule_name(record.salvage->rule)).append("\"");
    xml_attribute(text, "salvage_end", record.salvage->end);
  }
  text->append("/>\n");
}

void dfxml_salvaged(std::string* text, const RejectedRecord& record) {
  const SalvageRecord& salvage = *record.salvage;
  const char* rule = salvage_rule_name(salvage.rule);
  // Marked in our namespace: a plain reader sees a file, ours a salvage.
  text->append("  <fileobject smfcarve:salvaged=\"").append(rule);
  text->append("\">\n    <filename>");
  text->append(salvage_file_name(record.start, salvage.rule));
  text->append("</filename>");
  xml_extent(text, record.start, salvage.end);
  xml_digests(text, salvage.digest_kinds, salvage.digests);
  text->append("    <smfcarve:salvage rule=\"").append(rule).append("\"");
  xml_attribute(text, "offset", record.start);
  xml_fields(text, record.fields);
  text->append(" reason=\"").append(reject_reason_name(record.reason));
  text->append("\"");
  xml_attribute(text, "end", salvage.end);
  if (salvage.other_found) xml_attribute(text, "other_end", salvage.other_end);
  xml_checks(text, salvage.checks, "smfcarve:salvage");
  text->append("  </fileobject>\n");
}

void dfxml_summary(std::string* text, const ReportSummary& summary) {
  const uint64_t rejected = summary_rejected(summary);
  text->append("  <smfcarve:summary");
  xml_attribute(text, "size", summary.size);
  xml_attribute(text, "candidates",
                static_cast<int64_t>(summary.accepted + rejected));
  xml_attribute(text, "accepted", static_cast<int64_t>(summary.accepted));
  xml_attribute(text, "rejected", static_cast<int64_t>(rejected));
  for (int i = 0; i < kRejectReasons; ++i) {
    xml_attribute(text, reject_reason_name(static_cast<RejectReason>(i)),
                  static_cast<int64_t>(summary.rejected[i]));
  }
  if (summary.range) {
    xml_attribute(text, "range_start", summary.range->range.start);
    xml_attribute(text, "range_end", summary.range->range.end);
  }
  text->append(" seconds=\"");
  text_out_seconds(text, summary.seconds);
  text->append("\"/>\n</dfxml>\n");
}
