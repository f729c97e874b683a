// Evaluation of the next "MThd" candidate: is it a complete Standard MIDI
// File, and which bytes does it span?
#ifndef SMFCARVE_CANDIDATE_H_
#define SMFCARVE_CANDIDATE_H_

#include <cstddef>
#include <cstdint>

#include "common.h"
#include "input_stream.h"

/// Returns the unsigned value of `bytes[0..n)`, most significant first.
/// Reads exactly `n` bytes (n at most 4).
uint32_t read_be_uint(const unsigned char* bytes, size_t n);

/// Returns the outcome for the next "MThd" at or after the current
/// position. After Rejected the position is where scanning resumes; after
/// Accepted the caller copies [start, end). Uses the first 12 bytes of
/// `buffer`. EndOfData also ends the evaluation when the stream has failed;
/// the caller tells the two apart with input_failed.
CandidateOutcome evaluate_candidate(InputStream* input, unsigned char* buffer);

#endif  // SMFCARVE_CANDIDATE_H_
