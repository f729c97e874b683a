#include "reference_model.h"

#include <cstdio>

namespace {

typedef std::vector<unsigned char> ByteString;

const unsigned char kHeader[4] = {'M', 'T', 'h', 'd'};
const unsigned char kTrack[4] = {'M', 'T', 'r', 'k'};
const unsigned char kEnd[3] = {0xFF, 0x2F, 0x00};

// First occurrence beginning at or after `from` that lies wholly inside
// `data`, or -1. A plain loop over every start, no shortcuts.
int64_t find(const ByteString& data, int64_t from, const unsigned char* what,
             int64_t length) {
  int64_t size = static_cast<int64_t>(data.size());
  for (int64_t at = from; at + length <= size; ++at) {
    bool same = true;
    for (int64_t i = 0; i < length; ++i) {
      if (data[at + i] != what[i]) {
        same = false;
        break;
      }
    }
    if (same) return at;
  }
  return -1;
}

ModelStep end_of_data() {
  return ModelStep{ModelKind::EndOfData, 0, 0, 0, ModelReason::None, 0, 0};
}

ModelStep rejected(int64_t start, int64_t resume, ModelReason reason,
                   int64_t at, int found = 0) {
  return ModelStep{ModelKind::Rejected, resume, start, 0, reason, at, found};
}

ModelStep accepted(int64_t start, int64_t end) {
  return ModelStep{ModelKind::Accepted, end, start, end,
                   ModelReason::None,   0,   0};
}

// One evaluation from `position`.
ModelStep evaluate(const ByteString& data, int64_t position) {
  int64_t size = static_cast<int64_t>(data.size());
  int64_t start = find(data, position, kHeader, 4);
  if (start < 0) return end_of_data();
  // Tag, header length, format, track count: 12 bytes must be there.
  if (size - start < 12) {
    return rejected(start, start + 12, ModelReason::Cut, size);
  }
  unsigned format = data[start + 8] * 256u + data[start + 9];
  unsigned raw_count = data[start + 10] * 256u + data[start + 11];
  int count = raw_count >= 32768u ? static_cast<int>(raw_count) - 65536
                                  : static_cast<int>(raw_count);
  bool acceptable = (format == 0 && count == 1) || (format == 1 && count > 0);
  if (!acceptable) {
    return rejected(start, start + 12, ModelReason::Header, start + 8);
  }

  const int declared = count;
  int64_t p = start + 12;
  while (count > 0) {
    int64_t track = find(data, p, kTrack, 4);
    int64_t header = find(data, p + 4, kHeader, 4);
    if (track < 0) {
      return rejected(start, p + 4, ModelReason::MissingTrack,
                      header >= 0 ? header : size, declared - count);
    }
    if (header >= 0 && header < track) {
      return rejected(start, p + 4, ModelReason::MissingTrack, header,
                      declared - count);
    }
    p = track + 4;
    count = count - 1;
  }
  int64_t q = p + 4;

  int64_t next_track = find(data, q, kTrack, 4);
  int64_t next_header = find(data, q, kHeader, 4);
  if (next_track >= 0 && (next_header < 0 || next_track < next_header)) {
    return rejected(start, q, ModelReason::SurplusTrack, next_track);
  }
  int64_t end_of_track = find(data, q, kEnd, 3);
  if (end_of_track < 0) {
    return rejected(start, q, ModelReason::NoEnd,
                    next_header >= 0 ? next_header : size);
  }
  if (next_header >= 0 && next_header < end_of_track) {
    return rejected(start, q, ModelReason::NoEnd, next_header);
  }
  return accepted(start, end_of_track + 3);
}

}  // namespace

bool operator==(const ModelStep& a, const ModelStep& b) {
  return a.kind == b.kind && a.resume == b.resume && a.start == b.start &&
         a.end == b.end && a.reason == b.reason && a.at == b.at &&
         a.found == b.found;
}

const char* reason_name(ModelReason reason) {
  switch (reason) {
    case ModelReason::None:
      return "";
    case ModelReason::Header:
      return "header";
    case ModelReason::MissingTrack:
      return "missing-track";
    case ModelReason::SurplusTrack:
      return "surplus-track";
    case ModelReason::NoEnd:
      return "no-end";
    case ModelReason::Cut:
      return "cut";
  }
  return "?";
}

bool operator!=(const ModelStep& a, const ModelStep& b) { return !(a == b); }

std::vector<ModelStep> model_scan(const std::vector<unsigned char>& data) {
  std::vector<ModelStep> steps;
  int64_t position = 0;
  for (;;) {
    ModelStep step = evaluate(data, position);
    steps.push_back(step);
    if (step.kind == ModelKind::EndOfData) break;
    position = step.resume;
  }
  return steps;
}

std::string describe_step(const ModelStep& step) {
  char text[120];
  switch (step.kind) {
    case ModelKind::EndOfData:
      return "EndOfData";
    case ModelKind::Rejected:
      snprintf(text, sizeof text,
               "Rejected %lld (%s at %lld, %d found) -> %lld",
               static_cast<long long>(step.start), reason_name(step.reason),
               static_cast<long long>(step.at), step.found,
               static_cast<long long>(step.resume));
      return text;
    case ModelKind::Accepted:
      snprintf(text, sizeof text, "Accepted [%lld, %lld)",
               static_cast<long long>(step.start),
               static_cast<long long>(step.end));
      return text;
  }
  return "?";
}
