// The report's records as JSON lines: one object per line, names that are
// not valid UTF-8 with the hex of their bytes beside them.
#ifndef SMFCARVE_REPORT_RECORDS_JSONL_H_
#define SMFCARVE_REPORT_RECORDS_JSONL_H_

#include <string>

#include "report/records.h"

/// Appends the line of an accepted file, its digests and its checks.
void jsonl_accepted(std::string* text, const AcceptedRecord& record);

/// Appends the line of a rejected header: where, and why.
void jsonl_rejected(std::string* text, const RejectedRecord& record);

/// Appends the last line, which sums the run up.
void jsonl_summary(std::string* text, const ReportSummary& summary);

/// The members that name the input `path` in each JSON record
/// (`,"input":…`), worked out once per input.
std::string jsonl_input_field(const std::string& path);

#endif  // SMFCARVE_REPORT_RECORDS_JSONL_H_
