// The report's records, as JSON lines (report/records_jsonl.h) or as
// DFXML (report/records_dfxml.h): each appended to the text that goes to
// standard output as it is found.
#ifndef SMFCARVE_REPORT_RECORDS_H_
#define SMFCARVE_REPORT_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "report/digest.h"
#include "report/smf_checks.h"
#include "scan/outcome.h"

enum class ReportFormat { Jsonl, Dfxml };

/// The header's fields as read; what the input's end cuts off is absent.
struct HeaderFields {
  bool has_counts;  // format and track count
  unsigned format;
  int tracks;  // signed, as the carve reads it
  bool has_division;
  unsigned division;
};

struct AcceptedRecord {
  StreamOffset start;
  StreamOffset end;
  HeaderFields fields;
  uint64_t number;            // as smfcarve numbers the output
  const std::string* output;  // and names it
  const std::vector<DigestKind>* digest_kinds;
  const std::vector<std::string>* digests;  // per kind, in hex
  const SmfChecks* checks;
  const std::string* input_field;  // see jsonl_input_field; null: none
  const std::string* file;         // as extracted, or null
};

struct RejectedRecord {
  StreamOffset start;
  HeaderFields fields;
  RejectReason reason;
  StreamOffset at;
  int tracks_found;                // for MissingTrack
  const std::string* input_field;  // see jsonl_input_field; null: none
};

/// Kinds of RejectReason, for counting.
const int kRejectReasons = 5;

/// The name the report gives `reason` ("missing-track").
const char* reject_reason_name(RejectReason reason);

struct ReportSummary {
  const std::string* input;  // as named on the command line
  StreamOffset size;
  uint64_t accepted;
  uint64_t rejected[kRejectReasons];  // by RejectReason
  double seconds;
};

/// The rejected candidates of `summary`, all reasons together.
uint64_t summary_rejected(const ReportSummary& summary);

/// Appends `record` to `*text` in `format`.
void append_accepted(std::string* text, ReportFormat format,
                     const AcceptedRecord& record);
void append_rejected(std::string* text, ReportFormat format,
                     const RejectedRecord& record);
/// The summary: the last line of JSON lines, the end of the DFXML.
void append_summary(std::string* text, ReportFormat format,
                    const ReportSummary& summary);

#endif  // SMFCARVE_REPORT_RECORDS_H_
