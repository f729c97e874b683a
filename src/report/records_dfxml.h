// The report's records as a DFXML document: a fileobject per accepted
// file, what DFXML has no element for in smfcarve's own namespace.
#ifndef SMFCARVE_REPORT_RECORDS_DFXML_H_
#define SMFCARVE_REPORT_RECORDS_DFXML_H_

#include <string>

#include "report/records.h"

/// Appends the document's opening: its creator (`version`, run as
/// `command_line`) and its source, `input` of `size` bytes.
void dfxml_begin(std::string* text, const std::string& command_line,
                 const std::string& version, const std::string& input,
                 StreamOffset size);

/// Appends the fileobject of an accepted file, its digests and its checks.
void dfxml_accepted(std::string* text, const AcceptedRecord& record);

/// Appends the element of a rejected header: where, and why. The
/// document takes these after its last fileobject.
void dfxml_rejected(std::string* text, const RejectedRecord& record);

/// Appends the fileobject of the salvaged extent of `record` (which has
/// one), marked smfcarve:salvaged, with its digests and checks; it goes
/// where the record falls among the fileobjects.
void dfxml_salvaged(std::string* text, const RejectedRecord& record);

/// Appends the summary and closes the document.
void dfxml_summary(std::string* text, const ReportSummary& summary);

#endif  // SMFCARVE_REPORT_RECORDS_DFXML_H_
