// The reference model's name for each reason the scan rejects a header
// for, so that tests can hold the two side by side.
#ifndef SMFCARVE_TESTS_SUPPORT_MODEL_REASON_H_
#define SMFCARVE_TESTS_SUPPORT_MODEL_REASON_H_

#include "reference_model.h"
#include "scan/outcome.h"

inline ModelReason model_reason(RejectReason reason) {
  switch (reason) {
    case RejectReason::Header:
      return ModelReason::Header;
    case RejectReason::MissingTrack:
      return ModelReason::MissingTrack;
    case RejectReason::SurplusTrack:
      return ModelReason::SurplusTrack;
    case RejectReason::NoEnd:
      return ModelReason::NoEnd;
    case RejectReason::Cut:
      return ModelReason::Cut;
  }
  return ModelReason::None;
}

#endif  // SMFCARVE_TESTS_SUPPORT_MODEL_REASON_H_
