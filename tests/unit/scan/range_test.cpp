// Holds the scan of a range (scan_input_range) against the plain model in
// reference_model.cpp: for random inputs and random cuts (inside headers,
// inside tracks, at and past the input's end, empty ranges), each range
// tells exactly the model's outcomes whose header begins in it, so the
// ranges of a cut put together are the whole run, for every way the scan
// runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model_reason.h"
#include "reference_model.h"
#include "scan/outcome.h"
#include "scan/slice.h"
#include "scan_steps.h"
#include "test_files.h"

namespace {

// Read and mapped; without threads, with threads that index only, that
// work outcomes out ahead, whose slots hold a few hits, and impatient.
const RangeWay kWays[] = {
    {false, 1, 0, false, 0, false, true},
    {true, 5, 0, false, 0, false, true},
    {true, 13, 0, false, 0, false, false},
    {false, 64, 0, false, 0, false, true},
    {true, 7, 3, true, 0, false, false},
    {false, 13, 2, false, 2, false, true},
    {true, 64, 4, true, 0, true, false},
    {true, 5, 3, false, 0, true, true},
};
// The threaded ways run on every eighth input only: starting threads costs
// more than the scan of a small input.
const uint32_t kThreadedEvery = 8;

std::string describe(const CandidateOutcome& o) {
  if (o.kind == CandidateKind::Accepted) {
    return "Accepted [" + std::to_string(o.start) + ", " +
           std::to_string(o.end) + ")";
  }
  return "Rejected " + std::to_string(o.start) + " -> " +
         std::to_string(o.resume) + " at " + std::to_string(o.at) + " reason " +
         std::to_string(static_cast<int>(o.reason)) + " found " +
         std::to_string(o.tracks_found);
}

// Whether the scan's outcome `o` is the model's step `m`.
bool same(const CandidateOutcome& o, const ModelStep& m) {
  if (o.kind == CandidateKind::Accepted) {
    return m.kind == ModelKind::Accepted && m.start == o.start &&
           m.end == o.end;
  }
  const int found = o.reason == RejectReason::MissingTrack ? o.tracks_found : 0;
  return o.kind == CandidateKind::Rejected && m.kind == ModelKind::Rejected &&
         m.start == o.start && m.resume == o.resume &&
         m.reason == model_reason(o.reason) && m.at == o.at && m.found == found;
}

// The model's steps a range [start, end) of `way` tells.
std::vector<ModelStep> expected_in(const std::vector<ModelStep>& steps,
                                   StreamOffset start, StreamOffset end,
                                   bool rejections) {
  std::vector<ModelStep> told;
  for (const ModelStep& step : steps) {
    if (step.kind == ModelKind::EndOfData) continue;
    if (step.kind == ModelKind::Rejected && !rejections) continue;
    if (step.start < start || (end >= 0 && step.start >= end)) continue;
    told.push_back(step);
  }
  return told;
}

// Returns "" when every range of the cut at `cuts` (ascending; the first
// range from 0, the last to the input's end) tells the model's outcomes
// of its headers, in every way of `ways`; otherwise the first difference.
std::string compare_cut(const std::string& path, const Bytes& input,
                        const std::vector<ModelStep>& steps,
                        const std::vector<StreamOffset>& cuts,
                        const std::vector<RangeWay>& ways) {
  for (const RangeWay& way : ways) {
    for (size_t r = 0; r <= cuts.size(); ++r) {
      const StreamOffset start = r == 0 ? 0 : cuts[r - 1];
      const StreamOffset end = r == cuts.size() ? -1 : cuts[r];
      const std::vector<ModelStep> expected =
          expected_in(steps, start, end, way.rejections);
      std::vector<CandidateOutcome> actual;
      std::string error;
      const bool ok =
          scan_range_outcomes_of(path, way, start, end, &actual, &error);
      size_t i = 0;
      while (i < expected.size() && i < actual.size() &&
             same(actual[i], expected[i])) {
        ++i;
      }
      if (ok && i == expected.size() && i == actual.size()) continue;
      std::string report = "range [" + std::to_string(start) + ", " +
                           std::to_string(end) + "), slice " +
                           std::to_string(way.slice_size) + ", " +
                           std::to_string(way.threads) + " threads" +
                           (way.work_out_ahead ? " working out" : "") +
                           (way.map_input ? ", mapped" : ", read") + ", " +
                           std::to_string(input.size()) + " bytes: outcome " +
                           std::to_string(i) + " model ";
      report += i < expected.size() ? describe_step(expected[i]) : "(none)";
      report += ", range ";
      report += i < actual.size() ? describe(actual[i]) : "(none)";
      if (!ok) report += " (" + error + ")";
      return report;
    }
  }
  return "";
}

std::vector<RangeWay> ways_for(uint32_t seed) {
  std::vector<RangeWay> ways;
  for (const RangeWay& way : kWays) {
    if (way.threads > 0 && seed % kThreadedEvery != 0) continue;
    ways.push_back(way);
  }
  return ways;
}

// A random cut of an input of `size` bytes: a few offsets, some of them
// equal (empty ranges), some at or past the end.
std::vector<StreamOffset> random_cut(std::mt19937* rng, size_t size) {
  std::vector<StreamOffset> cuts;
  const size_t count = (*rng)() % 5;
  for (size_t i = 0; i < count; ++i) {
    cuts.push_back(static_cast<StreamOffset>((*rng)() % (size + 3)));
  }
  if (count > 0 && (*rng)() % 4 == 0) cuts.push_back(cuts[0]);
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// Inputs built from the tags and their fields, so that headers overlap
// each other's fields and tracks' length fields, where an evaluation
// skips over a header.
Bytes dense_input(std::mt19937* rng) {
  static const unsigned char kAlphabet[] = {'M', 'T',  'h',  'd',  'r',
                                            'k', 0xFF, 0x2F, 0x00, 0x01};
  Bytes input;
  const size_t pieces = (*rng)() % 12;
  for (size_t i = 0; i < pieces; ++i) {
    const unsigned kind = (*rng)() % 6;
    if (kind == 0) {
      const unsigned format = (*rng)() % 2;
      const unsigned tracks = 1 + (*rng)() % 2;
      append(&input, header_chunk(format, tracks));
    } else if (kind == 1) {
      // A header cut off inside its fields: the next tag lies in them.
      Bytes header = header_chunk((*rng)() % 2, 1 + (*rng)() % 2);
      header.resize(4 + (*rng)() % 10);
      append(&input, header);
    } else if (kind == 2) {
      append(&input, bytes_of((*rng)() % 2 ? "MTrkMThd" : "MTrk"));
    } else if (kind == 3) {
      append(&input, make_smf(1 + (*rng)() % 2, 4 + (*rng)() % 10, (*rng)()));
    } else {
      append(&input, bytes_of((*rng)() % 2 ? "MTrk" : "MThd"));
    }
    const size_t filler = (*rng)() % 6;
    for (size_t j = 0; j < filler; ++j) {
      input.push_back(kAlphabet[(*rng)() % sizeof kAlphabet]);
    }
  }
  return input;
}

class RangeTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = scratch_.dir + "/input.bin"; }

  Scratch scratch_;
  std::string path_;
};

TEST_F(RangeTest, RandomCutsOfDenseInputs) {
  int failures = 0;
  for (uint32_t seed = 1; seed <= 1500 && failures < 5; ++seed) {
    std::mt19937 rng(seed * 2654435761u);
    const Bytes input = dense_input(&rng);
    write_file(path_, input);
    const std::vector<ModelStep> steps = model_scan(input);
    const std::vector<StreamOffset> cuts = random_cut(&rng, input.size());
    const std::string difference =
        compare_cut(path_, input, steps, cuts, ways_for(seed));
    if (!difference.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ", " << difference;
    }
  }
}

// Named inputs where a header lies where an earlier evaluation skips it,
// cut in two at every offset.
TEST_F(RangeTest, EveryCutOfSkippedHeaders) {
  const Bytes end = {0xFF, 0x2F, 0x00};
  Bytes in_length = header_chunk(1, 2);
  // The first track's length field holds a header, which the run skips.
  append(&in_length, bytes_of("MTrkMThd"));
  append(&in_length, header_chunk(0, 1));
  append(&in_length, track_chunk(track_events(6)));
  append(&in_length, make_smf(1, 5, 2));
  Bytes in_fields = header_chunk(1, 1);
  // A header whose division is the start of another.
  in_fields.resize(in_fields.size() - 2);
  append(&in_fields, header_chunk(0, 1));
  append(&in_fields, track_chunk(track_events(5)));
  append(&in_fields, end);
  Bytes flood;
  for (int i = 0; i < 6; ++i) append(&flood, header_chunk(1, 1));
  append(&flood, track_chunk(track_events(4)));
  const Bytes inputs[] = {in_length, in_fields, flood, make_smf(2, 20, 4)};
  const std::vector<RangeWay> ways(std::begin(kWays), std::end(kWays));
  for (const Bytes& input : inputs) {
    write_file(path_, input);
    const std::vector<ModelStep> steps = model_scan(input);
    for (StreamOffset cut = 0;
         cut <= static_cast<StreamOffset>(input.size()) + 1; ++cut) {
      EXPECT_EQ("", compare_cut(path_, input, steps, {cut}, ways))
          << "cut at " << cut;
    }
  }
}

// An input of several slices of the tool's size, with threads that index
// and work out ahead: a range's threads start at the range's look-back
// point and stop at its end, past which the evaluation reads alone.
TEST_F(RangeTest, RandomCutsOfALargeInput) {
  std::mt19937 rng(77);
  Bytes input;
  while (input.size() < 3 * kDefaultSliceSize) {
    switch (rng() % 5) {
      case 0:
        append(&input, make_smf(1 + rng() % 3, 40 + rng() % 4000, rng()));
        break;
      case 1:
        append(&input, header_chunk(1, 2));
        append(&input, track_chunk(track_events(30 + rng() % 200, rng())));
        break;
      case 2:
        append(&input, bytes_of("MTrkMThd"));
        break;
      default:
        append(&input, junk(rng() % 20000, rng()));
        break;
    }
  }
  write_file(path_, input);
  const std::vector<ModelStep> steps = model_scan(input);
  const std::vector<RangeWay> ways = {
      {true, kDefaultSliceSize, 0, false, 0, false, true},
      {false, kDefaultSliceSize, 3, false, 0, false, true},
      {true, kDefaultSliceSize, 4, true, 0, false, false},
      {true, 4096, 3, true, 0, false, false},
  };
  for (int round = 0; round < 6; ++round) {
    const std::vector<StreamOffset> cuts = random_cut(&rng, input.size());
    EXPECT_EQ("", compare_cut(path_, input, steps, cuts, ways));
  }
}

}  // namespace
