#include "candidate.h"

#include "pattern_search.h"

uint32_t read_be_uint(const unsigned char* bytes, size_t n) {
  uint32_t value = 0;
  for (size_t i = 0; i < n; ++i) value = (value << 8) | bytes[i];
  return value;
}

static CandidateOutcome outcome(CandidateKind kind) {
  CandidateOutcome result = {kind, 0, 0};
  return result;
}

// A read or positioning that failed ends the evaluation at once, as
// EndOfData: nothing the stream says afterwards can be trusted, and the
// driver reports the failure.
CandidateOutcome evaluate_candidate(InputStream* input, unsigned char* buffer) {
  // Find the candidate.
  StreamOffset start = find_pattern(input, kHeaderTag, sizeof kHeaderTag);
  if (input_failed(input) || start == kNotFound) {
    return outcome(CandidateKind::EndOfData);
  }

  // The tag, the header length (never looked at), the format and the
  // track count in one read: fewer than 12 bytes left means the fields
  // cannot be read.
  input_seek(input, start);
  if (input_read(input, buffer, 12, 1) != 1) {
    return outcome(CandidateKind::EndOfData);
  }
  uint32_t format = read_be_uint(buffer + 8, 2);
  int16_t track_count = static_cast<int16_t>(read_be_uint(buffer + 10, 2));
  if (input_failed(input)) return outcome(CandidateKind::EndOfData);

  // Only a single-track format 0 or a format 1 with tracks is wanted; the
  // position is now start + 12, where scanning resumes.
  bool acceptable =
      (format == 0 && track_count == 1) || (format == 1 && track_count > 0);
  if (!acceptable) return outcome(CandidateKind::Rejected);

  // Walk the declared tracks in the order their tags are found.
  StreamOffset track = kNotFound;
  while (track_count > 0) {
    track = find_pattern(input, kTrackTag, sizeof kTrackTag);
    if (input_failed(input)) return outcome(CandidateKind::EndOfData);
    input_skip(input, 4);
    if (track == kNotFound) return outcome(CandidateKind::Rejected);
    // A header that begins before the expected track means this file is
    // cut short; only whether one lies before the track matters.
    StreamOffset header_first =
        find_pattern_before(input, kHeaderTag, sizeof kHeaderTag, track);
    if (input_failed(input)) return outcome(CandidateKind::EndOfData);
    if (header_first != kNotFound) return outcome(CandidateKind::Rejected);
    input_seek(input, track);
    input_skip(input, 4);
    --track_count;
  }

  // Past the last track's length field; every rejection below resumes
  // here, and the order of the checks does not change the outcome.
  input_skip(input, 4);

  // The end: the first end-of-track event from here, with no header before
  // it. Looked for first, while the bytes after the last track are still
  // in the window.
  StreamOffset end_of_track =
      find_pattern(input, kEndOfTrack, sizeof kEndOfTrack);
  if (input_failed(input)) return outcome(CandidateKind::EndOfData);
  if (end_of_track == kNotFound) return outcome(CandidateKind::Rejected);
  StreamOffset header_first =
      find_pattern_before(input, kHeaderTag, sizeof kHeaderTag, end_of_track);
  if (input_failed(input)) return outcome(CandidateKind::EndOfData);
  if (header_first != kNotFound) return outcome(CandidateKind::Rejected);

  // Surplus tracks: a further track tag before any further header (or with
  // none after it) means more tracks than the header declares. Only whether
  // a header comes before that tag matters, so that search stops there.
  StreamOffset next_track = find_pattern(input, kTrackTag, sizeof kTrackTag);
  if (input_failed(input)) return outcome(CandidateKind::EndOfData);
  if (next_track != kNotFound) {
    StreamOffset next_header =
        find_pattern_before(input, kHeaderTag, sizeof kHeaderTag, next_track);
    if (input_failed(input)) return outcome(CandidateKind::EndOfData);
    if (next_header == kNotFound) return outcome(CandidateKind::Rejected);
  }

  CandidateOutcome accepted = {CandidateKind::Accepted, start,
                               end_of_track + 3};
  return accepted;
}
