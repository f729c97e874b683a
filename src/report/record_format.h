// Each record appended in the format the run asked for: JSON lines or
// DFXML.
#ifndef SMFCARVE_REPORT_RECORD_FORMAT_H_
#define SMFCARVE_REPORT_RECORD_FORMAT_H_

#include <string>

#include "report/records.h"

/// Appends `record` to `*text` in `format`.
void append_accepted(std::string* text, ReportFormat format,
                     const AcceptedRecord& record);
void append_rejected(std::string* text, ReportFormat format,
                     const RejectedRecord& record);
/// The summary: the last line of JSON lines, the end of the DFXML.
void append_summary(std::string* text, ReportFormat format,
                    const ReportSummary& summary);

#endif  // SMFCARVE_REPORT_RECORD_FORMAT_H_
