#include "report/range.h"

#include <cstdio>

// Shards of an even cut at most: enough for any cluster, and small enough
// for the cut's arithmetic to stay within 64 bits.
static const uint64_t kMostShards = uint64_t{1} << 31;

// Parses a decimal offset of 1 to 18 digits (below 2^63) from all of
// `text`; false otherwise.
static bool parse_offset(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 18) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = result;
  return true;
}

bool parse_range_option(const std::string& text, RangeRequest* request) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string from = text.substr(0, colon);
  const std::string to = text.substr(colon + 1);
  uint64_t start = 0;
  uint64_t end = 0;
  if (!from.empty() && !parse_offset(from, &start)) return false;
  if (!to.empty() && !parse_offset(to, &end)) return false;
  if (!from.empty() && !to.empty() && start > end) return false;
  *request = RangeRequest{};
  request->given = true;
  request->start = from.empty() ? -1 : static_cast<StreamOffset>(start);
  request->end = to.empty() ? -1 : static_cast<StreamOffset>(end);
  return true;
}

bool parse_shard_option(const std::string& text, RangeRequest* request) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  uint64_t shard = 0;
  uint64_t shards = 0;
  if (!parse_offset(text.substr(0, slash), &shard) ||
      !parse_offset(text.substr(slash + 1), &shards) || shard >= shards ||
      shards > kMostShards) {
    return false;
  }
  *request = RangeRequest{};
  request->given = true;
  request->is_shard = true;
  request->shard = shard;
  request->shards = shards;
  return true;
}

// floor(k * size / n) without overflow, for k <= n <= kMostShards: with
// size = q * n + r, it is k * q + floor(k * r / n), and k * r < 2^62.
static StreamOffset share_of(uint64_t k, uint64_t n, StreamOffset size) {
  const uint64_t whole = static_cast<uint64_t>(size);
  return static_cast<StreamOffset>(k * (whole / n) + k * (whole % n) / n);
}

ScanRange resolve_range(const RangeRequest& request, StreamOffset size) {
  if (request.is_shard) {
    return ScanRange{share_of(request.shard, request.shards, size),
                     share_of(request.shard + 1, request.shards, size)};
  }
  ScanRange range = {request.start < 0 ? 0 : request.start,
                     request.end < 0 ? size : request.end};
  if (range.start > size) range.start = size;
  if (range.end > size) range.end = size;
  return range;
}

InputStamp input_stamp_of(const InputFile* input) {
  InputStamp stamp = {};
  stamp.identity_known = input->identity.known;
  stamp.device = input->identity.device;
  stamp.file = input->identity.file;
  stamp.changed_known = input->changed.known;
  stamp.changed_seconds = input->changed.seconds;
  stamp.changed_nanoseconds = input->changed.nanoseconds;
  return stamp;
}

void append_range_fields(std::string* text, const RangeSummary& summary) {
  const ScanRange& range = summary.range;
  const InputStamp& stamp = summary.stamp;
  char buffer[160];
  snprintf(buffer, sizeof buffer, ",\"range\":{\"start\":%lld,\"end\":%lld",
           static_cast<long long>(range.start),
           static_cast<long long>(range.end));
  text->append(buffer);
  if (stamp.identity_known) {
    snprintf(buffer, sizeof buffer, ",\"device\":%llu,\"file\":%llu",
             static_cast<unsigned long long>(stamp.device),
             static_cast<unsigned long long>(stamp.file));
    text->append(buffer);
  }
  if (stamp.changed_known) {
    snprintf(buffer, sizeof buffer, ",\"changed\":\"%lld.%09lld\"",
             static_cast<long long>(stamp.changed_seconds),
             static_cast<long long>(stamp.changed_nanoseconds));
    text->append(buffer);
  }
  text->append("}");
}
