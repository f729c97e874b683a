// evaluate_candidate over small inputs: each step's outcome and where it
// leaves the input, for the shapes of file the evaluation has to tell apart.
#include "scan/evaluate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_steps.h"
#include "test_files.h"

namespace {

struct Step {
  CandidateKind kind;
  StreamOffset a;  // Accepted: start; Rejected: resume position
  StreamOffset b;  // Accepted: end
};

Step accepted(StreamOffset start, StreamOffset end) {
  return {CandidateKind::Accepted, start, end};
}
Step rejected(StreamOffset resume) {
  return {CandidateKind::Rejected, resume, 0};
}
const Step kEnd = {CandidateKind::NoCandidate, 0, 0};

std::string describe(const Step& s) {
  switch (s.kind) {
    case CandidateKind::Accepted:
      return "Accepted(" + std::to_string(s.a) + ", " + std::to_string(s.b) +
             ")";
    case CandidateKind::Rejected:
      return "Rejected(resume " + std::to_string(s.a) + ")";
    case CandidateKind::NoCandidate:
      return "NoCandidate";
    default:
      return "ReadFailed or SliceUsedUp";
  }
}

// Runs the evaluation to the end of the data as the driver does.
std::vector<std::string> evaluate_all(const Bytes& content, bool map_input,
                                      size_t slice_size, unsigned threads) {
  Scratch scratch;
  std::string path = scratch.dir + "/input.bin";
  write_file(path, content);
  std::vector<CandidateOutcome> outcomes;
  std::string error;
  bool ok = scan_steps(path, map_input, slice_size, threads, 0, false,
                       content.size() + 2, &outcomes, &error);
  EXPECT_TRUE(ok) << error;
  std::vector<std::string> steps;
  for (const CandidateOutcome& o : outcomes) {
    Step s = {o.kind, o.start, o.end};
    if (o.kind == CandidateKind::Rejected) s.a = o.resume;
    steps.push_back(describe(s));
  }
  return steps;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) append(&all, part);
  return all;
}

// A header chunk with an unusual length field (never read).
Bytes header_with_length(uint32_t length, unsigned format, unsigned tracks) {
  Bytes h = header_chunk(format, tracks);
  for (int i = 0; i < 4; ++i) h[4 + i] = (length >> (24 - 8 * i)) & 0xFF;
  return h;
}

struct EvalCase {
  const char* name;
  Bytes content;
  std::vector<Step> steps;
};

TEST(EvaluateCandidate, Cases) {
  const Bytes smf1 = make_smf(1, 30);                 // 52 bytes
  const Bytes smf2 = make_smf(2, 20);                 // 14 + 2 * 28 = 70 bytes
  const Bytes track = track_chunk(track_events(20));  // 28 bytes
  const Bytes pad = junk(10);
  Bytes text_with_end = track_events(12);  // FF 2F 00 inside a text event
  text_with_end.insert(text_with_end.begin(),
                       {0x00, 0xFF, 0x01, 0x03, 0xFF, 0x2F, 0x00});
  Bytes track_with_tag = bytes_of("..MTrk..");
  append(&track_with_tag, track_events(12));

  const std::vector<EvalCase> cases = {
      {"one format 0 file amid junk",
       concat({pad, smf1, pad}),
       {accepted(10, 62), kEnd}},
      {"format 1 with two tracks", concat({smf2}), {accepted(0, 70), kEnd}},
      {"two files joined",
       concat({smf1, smf2}),
       {accepted(0, 52), accepted(52, 122), kEnd}},
      {"format 0 declaring two tracks",
       concat({header_chunk(0, 2), track, track}),
       {rejected(12), kEnd}},
      {"format 2", concat({header_chunk(2, 1), track}), {rejected(12), kEnd}},
      {"format 1 with no tracks",
       concat({header_chunk(1, 0), track}),
       {rejected(12), kEnd}},
      {"format 1 with 32768 tracks",
       concat({header_chunk(1, 0x8000), track}),
       {rejected(12), kEnd}},
      {"format 0xFFFF",
       concat({header_chunk(0xFFFF, 1), track}),
       {rejected(12), kEnd}},
      {"header length 0 does not matter",
       concat({header_with_length(0, 0, 1), track}),
       {accepted(0, 42), kEnd}},
      {"header length 10 does not matter",
       concat({header_with_length(10, 1, 1), track}),
       {accepted(0, 42), kEnd}},
      // The second file's header comes before the walk's second track: the
      // resume is 8 past the first track tag, then the second file counts.
      {"two declared, one present, then a file",
       concat({header_chunk(1, 2), track, smf1}),
       {rejected(22), accepted(42, 94), kEnd}},
      // One surplus track before the next file's header.
      {"surplus track, then a file",
       concat({header_chunk(1, 1), track, track, smf1}),
       {rejected(22), accepted(70, 122), kEnd}},
      {"surplus track and no later header",
       concat({header_chunk(1, 1), track, track}),
       {rejected(22), kEnd}},
      {"later header but no later track: passes",
       concat({header_chunk(0, 1), track, header_chunk(0, 1)}),
       {accepted(0, 42), rejected(58), kEnd}},
      {"end of track inside a text event ends the extent",
       concat({header_chunk(0, 1), track_chunk(text_with_end), pad}),
       {accepted(0, 29), kEnd}},
      {"tag bytes inside track data count as the next track",
       concat({header_chunk(1, 2), track_chunk(track_with_tag)}),
       {accepted(0, 42), kEnd}},
      {"no track tag after the header: resume 4 past the track search",
       concat({header_chunk(1, 1), pad}),
       {rejected(16), kEnd}},
      {"no end of track anywhere",
       concat({header_chunk(0, 1), bytes_of("MTrk"), pad}),
       {rejected(22), kEnd}},
      {"next header before the last track's end",
       concat({header_chunk(0, 1), bytes_of("MTrk...."), header_chunk(3, 1),
               bytes_of("\xFF\x2F")}),
       {rejected(22), rejected(34), kEnd}},
      {"header too close to the end to read its fields",
       concat({pad, bytes_of("MThd"), Bytes{0, 0, 0, 6, 0, 1, 0}}),
       {rejected(22), kEnd}},
      {"header with fields, nothing after",
       concat({header_chunk(1, 1)}),
       {rejected(16), kEnd}},
      {"trailer after the end is not part of the extent",
       concat({smf2, bytes_of("TRAILER\xFF\x2F")}),
       {accepted(0, 70), kEnd}},
      {"empty input", Bytes(), {kEnd}},
      {"no header at all", concat({pad, track, pad}), {kEnd}},
  };
  for (size_t slice : {1u, 3u, 7u, 16u, 256u * 1024u}) {
    for (bool map_input : {false, true}) {
      for (unsigned threads : {0u, 3u}) {
        for (const EvalCase& c : cases) {
          SCOPED_TRACE(std::string(c.name) + ", slice " +
                       std::to_string(slice) +
                       (map_input ? ", mapped" : ", read") + ", threads " +
                       std::to_string(threads));
          std::vector<std::string> expected;
          for (const Step& s : c.steps) expected.push_back(describe(s));
          EXPECT_EQ(evaluate_all(c.content, map_input, slice, threads),
                    expected);
        }
      }
    }
  }
}

}  // namespace
