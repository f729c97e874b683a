// What both formats of records share, and the choice between them.
#include "report/records.h"

#include "report/records_dfxml.h"
#include "report/records_jsonl.h"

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

uint64_t summary_rejected(const ReportSummary& summary) {
  uint64_t rejected = 0;
  for (int i = 0; i < kRejectReasons; ++i) rejected += summary.rejected[i];
  return rejected;
}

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
