// Rejected records packed for the DFXML's end and unpacked again: every
// field back as it was, and a record cut anywhere left for the next piece.
#include "report/rejected_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RejectedRecord salvaged(RejectedRecord record, SalvageRule rule,
                        StreamOffset end) {
  auto salvage = std::make_shared<SalvageRecord>();
  salvage->rule = rule;
  salvage->end = end;
  record.salvage = salvage;
  return record;
}

std::vector<RejectedRecord> records() {
  return {
      {7, {true, 1, 2, true, 480}, RejectReason::MissingTrack, 90, 1, nullptr},
      {8, {true, 0, -1, true, 96}, RejectReason::Header, 16, 0, nullptr},
      {300, {false, 0, 0, false, 0}, RejectReason::Cut, 312, 0, nullptr},
      {301, {true, 0, 1, false, 0}, RejectReason::Cut, 313, 0, nullptr},
      salvaged({5000,
                {true, 1, 3, true, 0xFFFF},
                RejectReason::SurplusTrack,
                6000,
                0,
                nullptr},
               SalvageRule::DeclaredTracks, 5999),
      salvaged({int64_t{1} << 62,
                {true, 2, 32767, true, 1},
                RejectReason::NoEnd,
                (int64_t{1} << 62) + 100,
                0,
                nullptr},
               SalvageRule::ChunkLengths, (int64_t{1} << 62) + 99),
  };
}

void expect_same(const RejectedRecord& got, const RejectedRecord& want) {
  EXPECT_EQ(got.start, want.start);
  EXPECT_EQ(got.at, want.at);
  EXPECT_EQ(got.reason, want.reason);
  EXPECT_EQ(got.fields.has_counts, want.fields.has_counts);
  EXPECT_EQ(got.fields.has_division, want.fields.has_division);
  if (want.fields.has_counts) {
    EXPECT_EQ(got.fields.format, want.fields.format);
    EXPECT_EQ(got.fields.tracks, want.fields.tracks);
  }
  if (want.fields.has_division) {
    EXPECT_EQ(got.fields.division, want.fields.division);
  }
  if (want.reason == RejectReason::MissingTrack) {
    EXPECT_EQ(got.tracks_found, want.tracks_found);
  }
  ASSERT_EQ(got.salvage != nullptr, want.salvage != nullptr);
  if (want.salvage) {
    EXPECT_EQ(got.salvage->rule, want.salvage->rule);
    EXPECT_EQ(got.salvage->end, want.salvage->end);
  }
}

TEST(RejectedCodec, EveryFieldComesBack) {
  std::string bytes;
  StreamOffset previous = 0;
  for (const RejectedRecord& record : records()) {
    rejected_pack(&bytes, record, &previous);
  }
  // Cut at every length: what is whole comes out, the rest waits.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const unsigned char* data =
        reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* at = data;
    StreamOffset last = 0;
    std::vector<RejectedRecord> got;
    RejectedRecord record;
    while (rejected_unpack(&at, data + cut, &record, &last)) {
      got.push_back(record);
    }
    while (rejected_unpack(&at, data + bytes.size(), &record, &last)) {
      got.push_back(record);
    }
    EXPECT_EQ(at, data + bytes.size());
    ASSERT_EQ(got.size(), records().size());
    for (size_t i = 0; i < got.size(); ++i) expect_same(got[i], records()[i]);
  }
}

}  // namespace
