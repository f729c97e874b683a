#include "scan_steps.h"

#include "candidate.h"
#include "input_file.h"
#include "tag_stream.h"

bool scan_steps(const std::string& path, bool map_input, size_t slice_size,
                unsigned threads, size_t most_steps,
                std::vector<CandidateOutcome>* outcomes, std::string* error) {
  outcomes->clear();
  InputFile input;
  if (input_file_open(&input, path.c_str(), map_input) !=
      InputOpenResult::Opened) {
    *error = "input_file_open failed";
    return false;
  }
  TagStream tags;
  TagStreamSettings settings = {slice_size, threads};
  if (!tag_stream_open(&tags, &input, settings)) {
    input_file_close(&input);
    *error = "tag_stream_open failed";
    return false;
  }
  bool ok = true;
  StreamOffset position = 0;
  for (size_t steps = 0;; ++steps) {
    if (steps > most_steps) {
      *error = "the scan does not end";
      ok = false;
      break;
    }
    CandidateOutcome outcome = evaluate_candidate(&tags, position);
    outcomes->push_back(outcome);
    if (outcome.kind == CandidateKind::EndOfData) {
      Tag tag;
      if (tag_stream_peek(&tags, &tag) == TagPeek::Failed) {
        *error = "reading failed";
        ok = false;
      }
      break;
    }
    position = outcome.resume;
  }
  tag_stream_close(&tags);
  input_file_close(&input);
  return ok;
}
