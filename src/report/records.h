// The report's records as plain structs, for the writers of each format
// (report/records_jsonl.h, report/records_dfxml.h) to append.
#ifndef SMFCARVE_REPORT_RECORDS_H_
#define SMFCARVE_REPORT_RECORDS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/digest.h"
#include "report/range.h"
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

/// The rules that salvage a rejected header's extent (report/salvage.h).
enum class SalvageRule { ChunkLengths, DeclaredTracks };

/// "chunk-lengths" or "declared-tracks".
const char* salvage_rule_name(SalvageRule rule);

/// A rejected header's salvaged extent [the header's offset, end), by
/// `rule`, its digests and its checks.
struct SalvageRecord {
  SalvageRule rule;
  StreamOffset end;
  bool other_found;  // the other rule gave an extent too, ending at
  StreamOffset other_end;
  std::vector<DigestKind> digest_kinds;
  std::vector<std::string> digests;  // per kind, in hex
  SmfChecks checks;
};

struct RejectedRecord {
  StreamOffset start;
  HeaderFields fields;
  RejectReason reason;
  StreamOffset at;
  int tracks_found;                // for MissingTrack
  const std::string* input_field;  // see jsonl_input_field; null: none
  /// With --salvage, where a rule gives an extent; else null.
  std::shared_ptr<const SalvageRecord> salvage = nullptr;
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
  const RangeSummary* range;  // a range's run: what it covers; else null
};

/// The rejected candidates of `summary`, all reasons together.
uint64_t summary_rejected(const ReportSummary& summary);

#endif  // SMFCARVE_REPORT_RECORDS_H_
