#include "report/records.h"

#include "report/names.h"
#include "report/text_out.h"

const char* reject_reason_name(RejectReason reason) {
  switch (reason) {
    case RejectReason::Header:
      return "header";
    case RejectReason::MissingTrack:
      return "missing-track";
    case RejectReason::SurplusTrack:
      return "surplus-track";
    case RejectReason::NoEnd:
      return "no-end";
    case RejectReason::Cut:
      return "cut";
  }
  return "?";
}

static void number(std::string* text, int64_t value) {
  text_out_number(text, value);
}

// ,"key":value for each field the header's bytes hold (null where cut).
static void json_fields(std::string* text, const HeaderFields& fields) {
  text->append(",\"format\":");
  if (fields.has_counts) {
    number(text, fields.format);
    text->append(",\"tracks\":");
    number(text, fields.tracks);
  } else {
    text->append("null,\"tracks\":null");
  }
  text->append(",\"division\":");
  if (fields.has_division) {
    number(text, fields.division);
  } else {
    text->append("null");
  }
}

// A name and, where it is not valid UTF-8, the hex of its bytes beside it.
static void json_name(std::string* text, const char* key,
                      const std::string& name) {
  text->append(",\"").append(key).append("\":").append(json_string(name));
  if (!is_utf8(name)) {
    text->append(",\"").append(key).append("_hex\":\"");
    text->append(hex_bytes(name)).append("\"");
  }
}

// ` key="value"`
static void xml_attribute(std::string* text, const char* key, int64_t value) {
  text->append(" ").append(key).append("=\"");
  number(text, value);
  text->append("\"");
}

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
  text->append(
      "\n    </execution_environment>\n  </creator>\n  <source>\n    ");
  xml_name_element(text, "image_filename", input);
  text->append("\n    <image_size>");
  number(text, size);
  text->append("</image_size>\n  </source>\n");
}

void append_accepted(std::string* text, ReportFormat format,
                     const AcceptedRecord& record) {
  const size_t digests = record.digest_kinds->size();
  const SmfChecks& checks = *record.checks;
  if (format == ReportFormat::Jsonl) {
    text->append("{\"offset\":");
    number(text, record.start);
    text->append(",\"status\":\"accepted\"");
    json_fields(text, record.fields);
    text->append(",\"end\":");
    number(text, record.end);
    text->append(",\"length\":");
    number(text, record.end - record.start);
    text->append(",\"number\":");
    number(text, static_cast<int64_t>(record.number));
    json_name(text, "output", *record.output);
    for (size_t i = 0; i < digests; ++i) {
      text->append(",\"").append(digest_name((*record.digest_kinds)[i]));
      text->append("\":\"").append((*record.digests)[i]).append("\"");
    }
    if (checks.chunks_ok) {
      text->append(",\"chunks\":\"ok\"");
    } else {
      text->append(",\"chunks\":{\"at\":");
      number(text, checks.chunk_at);
      text->append(",\"declared\":");
      number(text, checks.chunk_declared);
      text->append(",\"implied\":");
      number(text, checks.chunk_implied);
      text->append("}");
    }
    if (checks.events_ok) {
      text->append(",\"events\":\"ok\"}\n");
    } else {
      text->append(",\"events\":{\"at\":");
      number(text, checks.event_at);
      text->append(",\"problem\":\"").append(checks.problem).append("\"}}\n");
    }
    return;
  }
  text->append("  <fileobject>\n    ");
  xml_name_element(text, "filename", *record.output);
  text->append("\n    <filesize>");
  number(text, record.end - record.start);
  text->append("</filesize>\n    <byte_runs>\n      <byte_run offset=\"0\"");
  xml_attribute(text, "img_offset", record.start);
  xml_attribute(text, "len", record.end - record.start);
  text->append("/>\n    </byte_runs>\n");
  for (size_t i = 0; i < digests; ++i) {
    text->append("    <hashdigest type=\"");
    text->append(digest_name((*record.digest_kinds)[i])).append("\">");
    text->append((*record.digests)[i]).append("</hashdigest>\n");
  }
  text->append("    <smfcarve:smf");
  xml_attribute(text, "number", static_cast<int64_t>(record.number));
  xml_fields(text, record.fields);
  xml_attribute(text, "end", record.end);
  text->append(checks.chunks_ok ? " chunks=\"ok\"" : " chunks=\"wrong\"");
  text->append(checks.events_ok ? " events=\"ok\"" : " events=\"wrong\"");
  if (checks.chunks_ok && checks.events_ok) {
    text->append("/>\n");
  } else {
    text->append(">\n");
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
    text->append("    </smfcarve:smf>\n");
  }
  text->append("  </fileobject>\n");
}

void append_rejected(std::string* text, ReportFormat format,
                     const RejectedRecord& record) {
  if (format == ReportFormat::Jsonl) {
    text->append("{\"offset\":");
    number(text, record.start);
    text->append(",\"status\":\"rejected\"");
    json_fields(text, record.fields);
    text->append(",\"reason\":\"").append(reject_reason_name(record.reason));
    text->append("\",\"at\":");
    number(text, record.at);
    if (record.reason == RejectReason::MissingTrack) {
      text->append(",\"found\":");
      number(text, record.tracks_found);
    }
    text->append("}\n");
    return;
  }
  // In a namespace of its own, which DFXML readers pass over.
  text->append("  <smfcarve:rejected");
  xml_attribute(text, "offset", record.start);
  xml_fields(text, record.fields);
  text->append(" reason=\"").append(reject_reason_name(record.reason));
  text->append("\"");
  xml_attribute(text, "at", record.at);
  if (record.reason == RejectReason::MissingTrack) {
    xml_attribute(text, "found", record.tracks_found);
  }
  text->append("/>\n");
}

void append_summary(std::string* text, ReportFormat format,
                    const ReportSummary& summary) {
  uint64_t rejected = 0;
  for (int i = 0; i < kRejectReasons; ++i) rejected += summary.rejected[i];
  const int64_t candidates = static_cast<int64_t>(summary.accepted + rejected);
  if (format == ReportFormat::Jsonl) {
    text->append("{\"summary\":{\"input\":")
        .append(json_string(*summary.input));
    if (!is_utf8(*summary.input)) {
      text->append(",\"input_hex\":\"").append(hex_bytes(*summary.input));
      text->append("\"");
    }
    text->append(",\"size\":");
    number(text, summary.size);
    text->append(",\"candidates\":");
    number(text, candidates);
    text->append(",\"accepted\":");
    number(text, static_cast<int64_t>(summary.accepted));
    text->append(",\"rejected\":");
    number(text, static_cast<int64_t>(rejected));
    text->append(",\"reasons\":{");
    for (int i = 0; i < kRejectReasons; ++i) {
      text->append(i > 0 ? ",\"" : "\"");
      text->append(reject_reason_name(static_cast<RejectReason>(i)));
      text->append("\":");
      number(text, static_cast<int64_t>(summary.rejected[i]));
    }
    text->append("}");
    if (summary.range_fields) text->append(*summary.range_fields);
    text->append(",\"seconds\":");
    text_out_seconds(text, summary.seconds);
    text->append("}}\n");
    return;
  }
  text->append("  <smfcarve:summary");
  xml_attribute(text, "size", summary.size);
  xml_attribute(text, "candidates", candidates);
  xml_attribute(text, "accepted", static_cast<int64_t>(summary.accepted));
  xml_attribute(text, "rejected", static_cast<int64_t>(rejected));
  for (int i = 0; i < kRejectReasons; ++i) {
    xml_attribute(text, reject_reason_name(static_cast<RejectReason>(i)),
                  static_cast<int64_t>(summary.rejected[i]));
  }
  text->append(" seconds=\"");
  text_out_seconds(text, summary.seconds);
  text->append("\"/>\n</dfxml>\n");
}
