#include "report/record_format.h"

#include "report/records_dfxml.h"
#include "report/records_jsonl.h"

void append_accepted(std::string* text, ReportFormat format,
                     const AcceptedRecord& record) {
  if (format == ReportFormat::Jsonl) {
    jsonl_accepted(text, record);
  } else {
    dfxml_accepted(text, record);
  }
}

void append_rejected(std::string* text, ReportFormat format,
                     const RejectedRecord& record) {
  if (format == ReportFormat::Jsonl) {
    jsonl_rejected(text, record);
  } else {
    dfxml_rejected(text, record);
  }
}

void append_summary(std::string* text, ReportFormat format,
                    const ReportSummary& summary) {
  if (format == ReportFormat::Jsonl) {
    jsonl_summary(text, summary);
  } else {
    dfxml_summary(text, summary);
  }
}
