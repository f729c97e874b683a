// Holds the real scan (input layer, search, evaluation) against the plain
// model in reference_model.cpp, step by step, resume positions included,
// on many inputs built from tag fragments, with several slice sizes and
// with threads and without, so that tags split across slice edges are met.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "model_reason.h"
#include "reference_model.h"
#include "scan/evaluate.h"
#include "scan/outcome.h"
#include "scan/tag_stream.h"
#include "scan_steps.h"
#include "test_files.h"

namespace {

// Slices of a few bytes put every tag across a slice edge somewhere.
const std::vector<size_t> kSliceSizes = {1, 2, 5, 7, 13, 64, kDefaultSliceSize};
// For inputs of a few hundred KiB the tiniest slices only cost time.
const std::vector<size_t> kLargeInputSliceSizes = {4096, kDefaultSliceSize};
// How the input is taken: read or mapped, without threads and with more
// threads than slices in flight, with threads whose slots hold a few hits
// only, so that the evaluation indexes the rest of their slices, and with
// an evaluation that indexes itself every slice not indexed yet.
struct ScanWay {
  bool map_input;
  unsigned threads;
  size_t slot_hits;  // 0: the tool's
  bool impatient;
};
const ScanWay kScanWays[] = {{false, 0, 0, false}, {true, 0, 0, false},
                             {true, 1, 0, false},  {false, 4, 0, false},
                             {true, 2, 3, false},  {true, 3, 0, true}};
// How the tool's scan runs: on the main thread alone (with threads that
// only index, it evaluates as the ways above do), and with threads that
// also work the outcomes out ahead, as the tool runs them, into slots that
// hold a few hits only, and for an evaluation that waits for no thread.
struct ExtentWay {
  bool map_input;
  unsigned threads;
  bool work_out_ahead;
  size_t slot_hits;
  bool impatient;
};
const ExtentWay kExtentWays[] = {{true, 0, false, 0, false},
                                 {true, 3, true, 0, false},
                                 {false, 5, true, 0, false},
                                 {true, 3, true, 2, false},
                                 {true, 4, true, 0, true}};
// Slices of one or two bytes hold no header whose outcome could be worked
// out, and the step-by-step ways run them with threads already.
const size_t kLeastThreadedSlice = 5;
// Starting threads costs about a millisecond a scan here, far more than
// the scan of a small input: the random tables run the threaded ways on
// every eighth input only, so that they stay quick also instrumented and
// on two processors. Every input still runs both unthreaded ways.
const uint32_t kThreadedEvery = 8;

// Turns the scan's outcomes into the model's steps, `at` kNotFound into
// the input's size. Returns false with `*error` set on an outcome the
// model has no step for.
bool model_steps_of(const std::vector<CandidateOutcome>& outcomes,
                    size_t input_size, std::vector<ModelStep>* steps,
                    std::string* error) {
  steps->clear();
  bool ok = true;
  for (const CandidateOutcome& o : outcomes) {
    switch (o.kind) {
      case CandidateKind::NoCandidate:
        steps->push_back(
            ModelStep{ModelKind::EndOfData, 0, 0, 0, ModelReason::None, 0, 0});
        break;
      case CandidateKind::Rejected:
        steps->push_back(ModelStep{
            ModelKind::Rejected, o.resume, o.start, 0, model_reason(o.reason),
            o.at == kNotFound ? static_cast<int64_t>(input_size) : o.at,
            o.reason == RejectReason::MissingTrack ? o.tracks_found : 0});
        break;
      case CandidateKind::Accepted:
        if (o.resume != o.end) {
          *error = "an accepted extent does not resume at its end";
          ok = false;
        }
        steps->push_back(ModelStep{ModelKind::Accepted, o.end, o.start, o.end,
                                   ModelReason::None, 0, 0});
        break;
      case CandidateKind::ReadFailed:
      case CandidateKind::SliceUsedUp:
        *error = "the run ended in a read failure or a used-up slice";
        ok = false;
        break;
    }
  }
  return ok;
}

// Runs the scan over the file at `path` and turns its outcomes into the
// model's steps. Returns false with `*error` set when the scan fails.
bool real_scan(const std::string& path, size_t slice_size, ScanWay way,
               size_t input_size, std::vector<ModelStep>* steps,
               std::string* error) {
  std::vector<CandidateOutcome> outcomes;
  // Every call moves forward by at least one byte, so this bound is loose.
  bool ok =
      scan_steps(path, way.map_input, slice_size, way.threads, way.slot_hits,
                 way.impatient, input_size + 2, &outcomes, error);
  return model_steps_of(outcomes, input_size, steps, error) && ok;
}

// The same through scan_input with rejections wanted: every step but the
// last, which the observer is not told of.
bool observed_scan(const std::string& path, size_t slice_size, ScanWay way,
                   size_t input_size, std::vector<ModelStep>* steps,
                   std::string* error) {
  std::vector<CandidateOutcome> outcomes;
  bool ok = scan_outcomes_of(path, way.map_input, slice_size, way.threads,
                             way.slot_hits, way.impatient, &outcomes, error);
  CandidateOutcome last = {CandidateKind::NoCandidate, 0, 0, 0, 0,
                           RejectReason::Header,       0};
  outcomes.push_back(last);
  return model_steps_of(outcomes, input_size, steps, error) && ok;
}

std::string hex_of(const Bytes& bytes) {
  std::string text;
  char pair[4];
  for (unsigned char byte : bytes) {
    snprintf(pair, sizeof pair, "%02X ", byte);
    text += pair;
  }
  return text;
}

// The accepted extents of the model's steps.
std::vector<Extent> model_extents(const std::vector<ModelStep>& steps) {
  std::vector<Extent> extents;
  for (const ModelStep& step : steps) {
    if (step.kind == ModelKind::Accepted) {
      extents.push_back(Extent{step.start, step.end});
    }
  }
  return extents;
}

// Returns an empty string when the tool's scan finds the model's extents
// over every slice size and way, otherwise the first difference.
std::string compare_extents_with_model(const std::string& path,
                                       const Bytes& input,
                                       const std::vector<ModelStep>& steps,
                                       const std::vector<size_t>& slice_sizes,
                                       bool with_threads) {
  std::vector<Extent> expected = model_extents(steps);
  for (size_t k = 0; k < slice_sizes.size(); ++k) {
    const size_t slice_size = slice_sizes[k];
    for (size_t w = 0; w < sizeof kExtentWays / sizeof kExtentWays[0]; ++w) {
      const ExtentWay way = kExtentWays[w];
      // The threaded ways take the slice sizes in turns: each meets every
      // kind of input, at half the cost under an emulator.
      if (way.threads > 0 &&
          (!with_threads || slice_size < kLeastThreadedSlice ||
           (k + w) % 2 != 0)) {
        continue;
      }
      std::vector<Extent> actual;
      std::string error;
      bool ok = scan_extents_of(path, way.map_input, slice_size, way.threads,
                                way.work_out_ahead, way.slot_hits,
                                way.impatient, &actual, &error);
      if (ok && actual == expected) continue;
      std::string report =
          "extents, slice " + std::to_string(slice_size) +
          (way.map_input ? ", mapped, " : ", read, ") +
          std::to_string(way.threads) + " threads" +
          (way.slot_hits > 0
               ? " of " + std::to_string(way.slot_hits) + " hits a slot"
               : std::string()) +
          (way.work_out_ahead ? " working out ahead, " : ", ") +
          (way.impatient ? "impatient, " : "") + std::to_string(input.size()) +
          " bytes";
      if (input.size() <= 200) report += " [" + hex_of(input) + "]";
      size_t i = 0;
      while (i < expected.size() && i < actual.size() &&
             expected[i] == actual[i]) {
        ++i;
      }
      report += ": extent " + std::to_string(i) + " model ";
      report += i < expected.size() ? std::to_string(expected[i].start) + ".." +
                                          std::to_string(expected[i].end)
                                    : "(none)";
      report += ", real ";
      report += i < actual.size() ? std::to_string(actual[i].start) + ".." +
                                        std::to_string(actual[i].end)
                                  : "(none)";
      if (!ok) report += " (" + error + ")";
      return report;
    }
  }
  return "";
}

// Returns an empty string when the real scan agrees with the model over
// every slice size and thread count, otherwise a description of the first
// difference.
std::string compare_with_model(
    const std::string& path, const Bytes& input,
    const std::vector<size_t>& slice_sizes = kSliceSizes,
    bool with_threads = true) {
  write_file(path, input);
  std::vector<ModelStep> expected = model_scan(input);
  for (size_t slice_size : slice_sizes) {
    for (ScanWay way : kScanWays) {
      if (way.threads > 0 && !with_threads) continue;
      for (int observed = 0; observed < 2; ++observed) {
        std::vector<ModelStep> actual;
        std::string error;
        bool ok = observed ? observed_scan(path, slice_size, way, input.size(),
                                           &actual, &error)
                           : real_scan(path, slice_size, way, input.size(),
                                       &actual, &error);
        size_t i = 0;
        while (i < expected.size() && i < actual.size() &&
               expected[i] == actual[i]) {
          ++i;
        }
        if (ok && i == expected.size() && i == actual.size()) continue;
        std::string report = std::string(observed ? "observed, " : "") +
                             "slice " + std::to_string(slice_size) +
                             (way.map_input ? ", mapped, " : ", read, ") +
                             std::to_string(way.threads) + " threads, " +
                             std::to_string(way.slot_hits) + " hits a slot, " +
                             (way.impatient ? "impatient, " : "") +
                             std::to_string(input.size()) + " bytes";
        if (input.size() <= 200) report += " [" + hex_of(input) + "]";
        report += ": step " + std::to_string(i) + " model ";
        report += i < expected.size() ? describe_step(expected[i]) : "(none)";
        report += ", real ";
        report += i < actual.size() ? describe_step(actual[i]) : "(none)";
        if (!ok) report += " (" + error + ")";
        return report;
      }
    }
  }
  return compare_extents_with_model(path, input, expected, slice_sizes,
                                    with_threads);
}

Bytes be16(unsigned value) {
  return Bytes{static_cast<unsigned char>(value >> 8),
               static_cast<unsigned char>(value & 0xFF)};
}

// Picks uniformly from a short list.
template <typename T, size_t N>
T pick(std::mt19937* rng, const T (&choices)[N]) {
  return choices[(*rng)() % N];
}

// One piece of a random input; the pieces are chosen so that most inputs
// reach deep into the evaluation rather than failing at the first check.
Bytes fragment(std::mt19937* rng) {
  static const char* const kPartials[] = {"M",   "MT",    "MTh",
                                          "MTr", "MMThd", "MTMThd"};
  static const unsigned kFormats[] = {0, 1, 2, 3, 0xFFFF};
  static const unsigned kCounts[] = {0, 1, 2, 3, 32767, 32768, 0xFFFF};
  static const unsigned kHeaderLengths[] = {0, 6, 10};
  static const unsigned char kLikely[] = {'M', 'T',  'h',  'd', 'r',
                                          'k', 0xFF, 0x2F, 0x00};
  Bytes piece;
  // Draws go into named values first: the order in which function
  // arguments are evaluated is unspecified, and a seed must give the same
  // input with every compiler.
  unsigned a = 0, b = 0, c = 0;
  switch ((*rng)() % 13) {
    case 0:
      return bytes_of("MThd");
    case 1:
      return bytes_of("MTrk");
    case 2:
      return Bytes{0xFF, 0x2F, 0x00};
    case 3:
      return bytes_of(pick(rng, kPartials));
    case 4:
      return (*rng)() % 2 ? Bytes{0xFF, 0x2F} : Bytes{0xFF};
    case 5:  // a header with odd fields
      piece = bytes_of("MThd");
      append(&piece,
             Bytes{0, 0, 0,
                   static_cast<unsigned char>(pick(rng, kHeaderLengths))});
      append(&piece, be16(pick(rng, kFormats)));
      append(&piece, be16(pick(rng, kCounts)));
      append(&piece, be16(96));
      return piece;
    case 6:  // an acceptable header with few tracks
    {
      unsigned tracks = 1 + (*rng)() % 3;
      return header_chunk(tracks == 1 && (*rng)() % 2 ? 0 : 1, tracks);
    }
    case 7:  // a track head without its data
      piece = bytes_of("MTrk");
      append(&piece, Bytes{0, 0, 0, static_cast<unsigned char>((*rng)())});
      return piece;
    case 8:
      a = 1 + (*rng)() % 3;
      b = 4 + (*rng)() % 40;
      c = (*rng)();
      return make_smf(a, b, c);
    case 9:
      a = 4 + (*rng)() % 30;
      b = (*rng)();
      return track_chunk(track_events(a, b));
    case 10:  // random bytes, most of them from the tags
    {
      size_t count = (*rng)() % 16;
      for (size_t i = 0; i < count; ++i) {
        piece.push_back((*rng)() % 4 ? pick(rng, kLikely)
                                     : static_cast<unsigned char>((*rng)()));
      }
      return piece;
    }
    case 11: {
      size_t count = (*rng)() % 24;
      for (size_t i = 0; i < count; ++i) {
        piece.push_back(static_cast<unsigned char>((*rng)()));
      }
      return piece;
    }
    default:
      a = (*rng)() % 70;
      b = (*rng)();
      return junk(a, b);
  }
}

Bytes random_input(uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes input;
  size_t pieces = rng() % 14;
  for (size_t i = 0; i < pieces; ++i) append(&input, fragment(&rng));
  switch (rng() % 6) {
    case 0:  // cut short anywhere
      if (!input.empty()) input.resize(rng() % input.size());
      break;
    case 1:  // lose one byte
      if (!input.empty()) input.erase(input.begin() + rng() % input.size());
      break;
    case 2:  // cut in the last few bytes, often inside a tag or marker
      if (!input.empty())
        input.resize(input.size() - rng() % (1 + input.size() % 8));
      break;
    default:
      break;
  }
  return input;
}

class DifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = scratch_.dir + "/input.bin"; }

  Scratch scratch_;
  std::string path_;
};

TEST_F(DifferentialTest, RandomFragmentInputs) {
  int failures = 0;
  for (uint32_t seed = 1; seed <= 4000 && failures < 5; ++seed) {
    Bytes input = random_input(seed);
    std::string difference = compare_with_model(path_, input, kSliceSizes,
                                                seed % kThreadedEvery == 0);
    if (!difference.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ", " << difference;
    }
  }
}

// Short inputs with every byte drawn from the tags, so that partial
// matches, overlaps and truncations happen at every offset.
TEST_F(DifferentialTest, DenseTagAlphabet) {
  static const unsigned char kAlphabet[] = {'M', 'T',  'h',  'd',  'r',
                                            'k', 0xFF, 0x2F, 0x00, 0x01};
  int failures = 0;
  for (uint32_t seed = 1; seed <= 1500 && failures < 5; ++seed) {
    std::mt19937 rng(seed * 7919u);
    Bytes input;
    size_t pieces = rng() % 10;
    for (size_t i = 0; i < pieces; ++i) {
      if (rng() % 3 == 0) {
        unsigned format = rng() % 2;
        unsigned tracks = 1 + rng() % 2;
        append(&input, header_chunk(format, tracks));
      } else {
        append(&input, bytes_of(rng() % 2 ? "MTrk" : "MThd"));
      }
      size_t filler = rng() % 6;
      for (size_t j = 0; j < filler; ++j)
        input.push_back(pick(&rng, kAlphabet));
    }
    std::string difference = compare_with_model(path_, input, kSliceSizes,
                                                seed % kThreadedEvery == 0);
    if (!difference.empty()) {
      ++failures;
      ADD_FAILURE() << "dense seed " << seed << ", " << difference;
    }
  }
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) append(&all, part);
  return all;
}

// The cases that each rule of the evaluation turns on, named.
TEST_F(DifferentialTest, NamedCases) {
  const Bytes smf = make_smf(2, 30, 3);
  const Bytes one = make_smf(1, 20, 5);
  const Bytes end = {0xFF, 0x2F, 0x00};
  struct Case {
    const char* name;
    Bytes input;
  };
  const Case cases[] = {
      {"empty", {}},
      {"single smf", smf},
      {"two joined", joined({smf, one})},
      {"junk around", joined({junk(33), smf, junk(17), one, junk(5)})},
      {"header cut at 11 bytes", Bytes(one.begin(), one.begin() + 11)},
      {"header of exactly 12 bytes", Bytes(one.begin(), one.begin() + 12)},
      {"format 0 with 2 tracks", joined({header_chunk(0, 2), smf})},
      {"format 2", joined({header_chunk(2, 1), one})},
      {"count 32768", joined({header_chunk(1, 32768), one})},
      {"count 0", joined({header_chunk(1, 0), one})},
      {"track missing, then smf",
       joined({header_chunk(1, 2), track_chunk(track_events(10)), one})},
      {"surplus track, then smf",
       joined({header_chunk(1, 1), track_chunk(track_events(10)),
               track_chunk(track_events(10)), one})},
      {"surplus track, nothing after",
       joined({header_chunk(1, 1), track_chunk(track_events(10)),
               bytes_of("MTrk")})},
      {"no end of track",
       joined({header_chunk(0, 1), bytes_of("MTrk"), junk(20)})},
      {"no track at all", joined({header_chunk(0, 1), junk(20)})},
      {"header before end of track",
       joined({header_chunk(0, 1), bytes_of("MTrk"), junk(9), one})},
      {"track tag at the very end",
       joined({header_chunk(0, 1), bytes_of("MTrk")})},
      {"end right after track tag",
       joined({header_chunk(0, 1), bytes_of("MTrk"), end})},
      {"MMThd", joined({bytes_of("M"), one})},
      {"MTMThd", joined({bytes_of("MT"), one})},
      {"header flood", joined({header_chunk(1, 1), header_chunk(1, 1),
                               header_chunk(0, 1), header_chunk(1, 3)})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ("", compare_with_model(path_, c.input)) << c.name;
  }
}

// Every slice size up to the input's size puts a slice edge at every
// offset, so each tag and each header's fields are cut at every byte.
TEST_F(DifferentialTest, EverySplitIntoSlices) {
  const Bytes end = {0xFF, 0x2F, 0x00};
  const Bytes inputs[] = {
      joined({make_smf(2, 9, 3), make_smf(1, 5, 4)}),
      joined({header_chunk(1, 2), track_chunk(track_events(4)),
              make_smf(1, 3, 6)}),
      joined({bytes_of("MTMThd"), header_chunk(0, 1), bytes_of("MTrkMTh"), end,
              bytes_of("MTrk"), header_chunk(1, 1), bytes_of("MTr")}),
      joined({junk(3, 7), header_chunk(0, 1), bytes_of("MTrk"), end,
              header_chunk(1, 1)}),
  };
  int failures = 0;
  for (const Bytes& input : inputs) {
    std::vector<size_t> sizes;
    for (size_t size = 1; size <= input.size() + 1; ++size) {
      sizes.push_back(size);
    }
    std::string difference = compare_with_model(path_, input, sizes);
    if (!difference.empty() && ++failures <= 3) ADD_FAILURE() << difference;
  }
}

// Floods of candidates whose runs never merge (headers 14 bytes apart are
// evaluated every other one, so a slice is entered on either of two
// runs), and files ending mid-slice, so that the scan enters slices at
// headers worked out ahead, at headers left unfinished, and at headers no
// run reached.
TEST_F(DifferentialTest, FloodsEnteredEveryWay) {
  const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 0x60};
  Bytes track_unit = header;
  append(&track_unit, Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 0});
  auto repeated = [](const Bytes& unit, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) append(&out, unit);
    return out;
  };
  // A file right after a flood's header is found by one of the two runs
  // only: slices of hundreds of headers, where the runs from the later
  // ways in are cut short, must still take the right one.
  Bytes long_floods;
  for (int i = 0; i < 6; ++i) {
    append(&long_floods, repeated(header, 290 + i));
    append(&long_floods, make_smf(1, 20, 10 + i));
  }
  const Bytes inputs[] = {
      long_floods,
      repeated(header, 150),
      repeated(track_unit, 100),
      joined({repeated(header, 40), make_smf(1, 30, 2), repeated(header, 40),
              junk(1, 3), repeated(header, 40), make_smf(2, 50, 4),
              bytes_of("M"), repeated(header, 40)}),
      joined({make_smf(1, 200, 5), repeated(track_unit, 30), make_smf(1, 7, 6),
              repeated(header, 30), track_chunk(track_events(4)),
              repeated(header, 10)}),
  };
  const std::vector<size_t> sizes = {13, 14, 15, 28, 64, 100, 333, 1000, 4096};
  int failures = 0;
  for (const Bytes& input : inputs) {
    std::string difference = compare_with_model(path_, input, sizes);
    if (!difference.empty() && ++failures <= 3) ADD_FAILURE() << difference;
  }
}

// Tags and markers placed across the edges of the tool's own slices, so
// that the default size is exercised too, not just the small ones.
TEST_F(DifferentialTest, TagsAcrossDefaultSliceEdges) {
  const size_t edge = kDefaultSliceSize;
  const Bytes one = make_smf(1, 40, 9);
  int failures = 0;
  // The scan reads from 0, so its first slice ends at `edge`: the first
  // "MThd" moves from before that edge, across it, to after it.
  for (size_t shift = 0; shift < 12 && failures < 3; ++shift) {
    Bytes input = junk(edge - 10 + shift, 21);
    append(&input, one);
    append(&input, junk(edge - one.size() - 4 + shift, 22));
    append(&input, header_chunk(1, 2));
    append(&input, track_chunk(track_events(20, 4)));
    append(&input, track_chunk(track_events(edge / 2, 5)));
    input.resize(input.size() - shift % 3);  // end of track may be cut
    std::string difference =
        compare_with_model(path_, input, kLargeInputSliceSizes);
    if (!difference.empty()) {
      ++failures;
      ADD_FAILURE() << "shift " << shift << ", " << difference;
    }
  }
}

}  // namespace
