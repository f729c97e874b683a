// What both formats of records share.
#include "report/records.h"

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
