// The part of one input a report covers: --range START:END and its even
// form --shard K/N, and what a range's summary records so that the
// reports of a cut can be put together (merge.h).
#ifndef SMFCARVE_REPORT_RANGE_H_
#define SMFCARVE_REPORT_RANGE_H_

#include <cstdint>
#include <string>

#include "base/offsets.h"
#include "input/input_file.h"
#include "scan/scan.h"

/// A range as the command line gives it: offsets (-1: that side is open),
/// or shard `shard` of `shards` equal parts.
struct RangeRequest {
  bool given;  // --range or --shard was given
  bool is_shard;
  StreamOffset start;  // --range: -1 from the input's start
  StreamOffset end;    // --range: -1 to the input's end
  uint64_t shard;      // --shard: K, below `shards`
  uint64_t shards;     // --shard: N, at least 1
};

/// Parses "START:END" (decimal byte offsets, either side may be empty)
/// into `*request`; false when it is not of that form or START > END.
bool parse_range_option(const std::string& text, RangeRequest* request);

/// Parses "K/N" (decimal, 0 <= K < N <= 2^31) into `*request`; false when it is
/// not of that form.
bool parse_shard_option(const std::string& text, RangeRequest* request);

/// The byte range [start, end) of an input of `size` bytes (>= 0) that
/// `request` asks for, each side within [0, size]. Shard K of N owns
/// [floor(K * size / N), floor((K + 1) * size / N)): the shards of one N
/// tile the input, and none is more than a byte longer than another.
ScanRange resolve_range(const RangeRequest& request, StreamOffset size);

/// What a range's summary says of the input besides its name and size, so
/// that reports of ranges of different inputs are never put together: the
/// file's identity and change stamp where the platform knows them.
struct InputStamp {
  bool identity_known;
  uint64_t device;
  uint64_t file;
  bool changed_known;
  int64_t changed_seconds;
  int64_t changed_nanoseconds;
};

/// The stamp of the opened `input`.
InputStamp input_stamp_of(const InputFile* input);

/// What a range's summary tells besides the counts.
struct RangeSummary {
  ScanRange range;  // within the input
  InputStamp stamp;
};

/// Appends a range summary's own fields, `,"range":{...}`, for the JSON
/// Lines summary: the range's start and end and the input's stamp.
void append_range_fields(std::string* text, const RangeSummary& summary);

#endif  // SMFCARVE_REPORT_RANGE_H_
