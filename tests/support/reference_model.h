// A deliberately plain second model of the whole scan over bytes held in
// memory. It shares nothing with the tool's code so that the two can be
// held against each other: any disagreement is a fault in one of them.
#ifndef SMFCARVE_TESTS_SUPPORT_REFERENCE_MODEL_H_
#define SMFCARVE_TESTS_SUPPORT_REFERENCE_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

enum class ModelKind { EndOfData, Rejected, Accepted };

/// Why the model rejected a header.
enum class ModelReason { None, Header, MissingTrack, SurplusTrack, NoEnd, Cut };

/// One call of the evaluation. Rejected: the header at `start`, `resume`
/// where scanning goes on, `reason`, `at` the offset that decided it (the
/// input's size where its end did) and, for MissingTrack, `found` track
/// tags. Accepted: the extent [start, end), and `resume` equals `end`.
/// Fields that do not apply to the kind are 0.
struct ModelStep {
  ModelKind kind;
  int64_t resume;
  int64_t start;
  int64_t end;
  ModelReason reason;
  int64_t at;
  int found;
};

/// The reason as the report spells it ("missing-track"), "" for None.
const char* reason_name(ModelReason reason);

bool operator==(const ModelStep& a, const ModelStep& b);
bool operator!=(const ModelStep& a, const ModelStep& b);

/// Returns the steps of a whole run over `data`, the last one EndOfData.
std::vector<ModelStep> model_scan(const std::vector<unsigned char>& data);

/// Returns the step as text, e.g. "Accepted [0, 40)" or "Rejected -> 12".
std::string describe_step(const ModelStep& step);

#endif  // SMFCARVE_TESTS_SUPPORT_REFERENCE_MODEL_H_
