/*
 * A plain model of the scan over data held wholly in memory. model_scan evaluates from position 0,
 * records each step and continues at that step's resume offset until EndOfData, which is the last
 * entry of the list. Offsets are absolute, and nothing but the position passes from one evaluation
 * to the next.
 */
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
  // A start past the end fails this test at once, so callers may pass offsets beyond the data.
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

ModelStep end_of_data() { return ModelStep{ModelKind::EndOfData, 0, 0, 0}; }

ModelStep rejected(int64_t resume) {
  return ModelStep{ModelKind::Rejected, resume, 0, 0};
}

ModelStep accepted(int64_t start, int64_t end) {
  return ModelStep{ModelKind::Accepted, end, start, end};
}

// One evaluation from `position`.
ModelStep evaluate(const ByteString& data, int64_t position) {
  int64_t size = static_cast<int64_t>(data.size());
  int64_t start = find(data, position, kHeader, 4);
  if (start < 0) return end_of_data();
  // Tag, header length, format, track count: 12 bytes must be there.
  if (size - start < 12) return end_of_data();
  unsigned format = data[start + 8] * 256u + data[start + 9];
  unsigned raw_count = data[start + 10] * 256u + data[start + 11];
  // The count is a signed 16-bit number: bytes FF FF give -1, which is rejected for either format.
  int count = raw_count >= 32768u ? static_cast<int>(raw_count) - 65536
                                  : static_cast<int>(raw_count);
  bool acceptable = (format == 0 && count == 1) || (format == 1 && count > 0);
  if (!acceptable) return rejected(start + 12);

  int64_t p = start + 12;
  while (count > 0) {
    int64_t track = find(data, p, kTrack, 4);
    if (track < 0) return rejected(p + 4);
    // Starts four bytes later than the track search, so a header tag beginning at p to p + 3 does
    // not cause a rejection.
    int64_t header = find(data, p + 4, kHeader, 4);
    if (header >= 0 && header < track) return rejected(p + 4);
    p = track + 4;
    count = count - 1;
  }
  // Skips the four bytes after the last track tag; tags beginning within them go unseen.
  int64_t q = p + 4;

  int64_t next_track = find(data, q, kTrack, 4);
  int64_t next_header = find(data, q, kHeader, 4);
  // A track beyond the declared count rejects even when an end of track comes before it, unless a
  // header comes first.
  if (next_track >= 0 && (next_header < 0 || next_track < next_header)) {
    return rejected(q);
  }
  int64_t end_of_track = find(data, q, kEnd, 3);
  if (end_of_track < 0) return rejected(q);
  if (next_header >= 0 && next_header < end_of_track) return rejected(q);
  // The end is exclusive and takes in the three marker bytes: with a header at 0, its one track
  // tag at 14 and the marker at 22, the result is [0, 25).
  return accepted(start, end_of_track + 3);
}

}  // namespace

bool operator==(const ModelStep& a, const ModelStep& b) {
  return a.kind == b.kind && a.resume == b.resume && a.start == b.start &&
         a.end == b.end;
}

bool operator!=(const ModelStep& a, const ModelStep& b) { return !(a == b); }

std::vector<ModelStep> model_scan(const std::vector<unsigned char>& data) {
  std::vector<ModelStep> steps;
  int64_t position = 0;
  // Terminates because each resume offset lies at least 12 bytes past the position it came from.
  for (;;) {
    ModelStep step = evaluate(data, position);
    steps.push_back(step);
    if (step.kind == ModelKind::EndOfData) break;
    position = step.resume;
  }
  return steps;
}

std::string describe_step(const ModelStep& step) {
  // Large enough: the fixed text, two offsets of up to 20 characters and the terminator take 54
  // bytes.
  char text[80];
  switch (step.kind) {
    case ModelKind::EndOfData:
      return "EndOfData";
    case ModelKind::Rejected:
      snprintf(text, sizeof text, "Rejected -> %lld",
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
