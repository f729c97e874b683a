#include "report/rejected_codec.h"

// The flags byte: which fields the record has, its reason, its rule.
static const unsigned kHasCounts = 1;
static const unsigned kHasDivision = 2;
static const unsigned kSalvaged = 4;
static const unsigned kByTags = 8;  // salvaged by declared-tracks
static const unsigned kReasonShift = 4;

// Appends `value` 7 bits a byte, lowest first.
static void pack_number(std::string* bytes, uint64_t value) {
  while (value >= 0x80) {
    bytes->push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  bytes->push_back(static_cast<char>(value));
}

// Reads a number of pack_number at `*at`; false when `end` cuts it.
static bool unpack_number(const unsigned char** at, const unsigned char* end,
                          uint64_t* value) {
  *value = 0;
  for (int shift = 0; *at < end && shift < 64; shift += 7) {
    const unsigned char byte = *(*at)++;
    *value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

void rejected_pack(std::string* bytes, const RejectedRecord& record,
                   StreamOffset* previous) {
  const HeaderFields& fields = record.fields;
  unsigned flags = static_cast<unsigned>(record.reason) << kReasonShift;
  if (fields.has_counts) flags |= kHasCounts;
  if (fields.has_division) flags |= kHasDivision;
  if (record.salvage) {
    flags |= kSalvaged;
    if (record.salvage->rule == SalvageRule::DeclaredTracks) flags |= kByTags;
  }
  bytes->push_back(static_cast<char>(flags));
  pack_number(bytes, static_cast<uint64_t>(record.start - *previous));
  pack_number(bytes, static_cast<uint64_t>(record.at - record.start));
  if (fields.has_counts) {
    pack_number(bytes, fields.format);
    pack_number(bytes, static_cast<uint16_t>(fields.tracks));
  }
  if (fields.has_division) pack_number(bytes, fields.division);
  if (record.reason == RejectReason::MissingTrack) {
    pack_number(bytes, static_cast<uint64_t>(record.tracks_found));
  }
  if (record.salvage) {
    pack_number(bytes,
                static_cast<uint64_t>(record.salvage->end - record.start));
  }
  *previous = record.start;
}

// Unpacks the fields the flags say `*record` has, after its offsets.
static bool unpack_fields(const unsigned char** at, const unsigned char* end,
                          unsigned flags, RejectedRecord* record) {
  HeaderFields& fields = record->fields;
  uint64_t value = 0;
  fields = {(flags & kHasCounts) != 0, 0, 0, (flags & kHasDivision) != 0, 0};
  if (fields.has_counts) {
    if (!unpack_number(at, end, &value)) return false;
    fields.format = static_cast<unsigned>(value);
    if (!unpack_number(at, end, &value)) return false;
    fields.tracks = static_cast<int16_t>(value);
  }
  if (fields.has_division) {
    if (!unpack_number(at, end, &value)) return false;
    fields.division = static_cast<unsigned>(value);
  }
  record->tracks_found = 0;
  if (record->reason == RejectReason::MissingTrack) {
    if (!unpack_number(at, end, &value)) return false;
    record->tracks_found = static_cast<int>(value);
  }
  record->salvage = nullptr;
  if (flags & kSalvaged) {
    if (!unpack_number(at, end, &value)) return false;
    auto salvage = std::make_shared<SalvageRecord>();
    salvage->rule = flags & kByTags ? SalvageRule::DeclaredTracks
                                    : SalvageRule::ChunkLengths;
    salvage->end = record->start + static_cast<StreamOffset>(value);
    record->salvage = std::move(salvage);
  }
  return true;
}

bool rejected_unpack(const unsigned char** at, const unsigned char* end,
                     RejectedRecord* record, StreamOffset* previous) {
  const unsigned char* from = *at;
  if (from >= end) return false;
  const unsigned flags = *from++;
  uint64_t start = 0, decided = 0;
  if (!unpack_number(&from, end, &start) ||
      !unpack_number(&from, end, &decided)) {
    return false;
  }
  record->start = *previous + static_cast<StreamOffset>(start);
  record->at = record->start + static_cast<StreamOffset>(decided);
  record->reason = static_cast<RejectReason>(flags >> kReasonShift);
  if (!unpack_fields(&from, end, flags, record)) return false;
  *previous = record->start;
  *at = from;
  return true;
}
