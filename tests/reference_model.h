// A deliberately plain second model of the whole scan over bytes held in
// memory. It shares nothing with the tool's code so that the two can be
// held against each other: any disagreement is a fault in one of them.
#ifndef SMFCARVE_TESTS_REFERENCE_MODEL_H_
#define SMFCARVE_TESTS_REFERENCE_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

enum class ModelKind { EndOfData, Rejected, Accepted };

/// One call of the evaluation. Rejected: `resume` is where scanning goes
/// on. Accepted: the extent [start, end), and `resume` equals `end`.
/// Fields that do not apply to the kind are 0.
struct ModelStep {
  ModelKind kind;
  int64_t resume;
  int64_t start;
  int64_t end;
};

bool operator==(const ModelStep& a, const ModelStep& b);
bool operator!=(const ModelStep& a, const ModelStep& b);

/// Returns the steps of a whole run over `data`, the last one EndOfData.
std::vector<ModelStep> model_scan(const std::vector<unsigned char>& data);

/// Returns the step as text, e.g. "Accepted [0, 40)" or "Rejected -> 12".
std::string describe_step(const ModelStep& step);

#endif  // SMFCARVE_TESTS_REFERENCE_MODEL_H_
