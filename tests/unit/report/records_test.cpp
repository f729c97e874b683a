// The records as they are written, to the byte: JSON lines and DFXML, for
// the records and names that take each branch of the writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/record_format.h"
#include "report/records_dfxml.h"

namespace {

const HeaderFields kFields = {true, 1, 2, true, 480};

SmfChecks checks_ok() {
  SmfChecks checks = {true, 0, 0, 0, true, 0, "", {}};
  return checks;
}

// The events read, running status carried after meta (twice) and after
// system exclusive (once).
SmfChecks checks_noted() {
  SmfChecks checks = checks_ok();
  checks.notes[static_cast<int>(SmfNoteKind::RunningAfterMeta)] = {140, 2};
  checks.notes[static_cast<int>(SmfNoteKind::RunningAfterSysex)] = {150, 1};
  return checks;
}

SmfChecks checks_wrong() {
  SmfChecks checks = {false, 114, 20, 34, false, 130, "no end of track", {}};
  return checks;
}

// An accepted record of [100, 160) with the name and digests given.
struct Accepted {
  std::string output;
  std::vector<DigestKind> kinds;
  std::vector<std::string> digests;
  SmfChecks checks;
  AcceptedRecord record() const {
    return {100,    160,      kFields, 3,       &output,
            &kinds, &digests, &checks, nullptr, nullptr};
  }
};

std::string written(ReportFormat format, const Accepted& accepted) {
  std::string text;
  append_accepted(&text, format, accepted.record());
  return text;
}

TEST(JsonRecords, Accepted) {
  struct Case {
    const char* label;
    Accepted accepted;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"checks ok, two digests in the order asked",
       {"GAME03.MID",
        {DigestKind::Sha256, DigestKind::Md5},
        {"aa", "bb"},
        checks_ok()},
       "{\"offset\":100,\"status\":\"accepted\",\"format\":1,\"tracks\":2,"
       "\"division\":480,\"end\":160,\"length\":60,\"number\":3,"
       "\"output\":\"GAME03.MID\",\"sha256\":\"aa\",\"md5\":\"bb\","
       "\"chunks\":\"ok\",\"events\":\"ok\"}\n"},
      {"both checks wrong, no digests",
       {"GAME03.MID", {}, {}, checks_wrong()},
       "{\"offset\":100,\"status\":\"accepted\",\"format\":1,\"tracks\":2,"
       "\"division\":480,\"end\":160,\"length\":60,\"number\":3,"
       "\"output\":\"GAME03.MID\",\"chunks\":{\"at\":114,\"declared\":20,"
       "\"implied\":34},\"events\":{\"at\":130,"
       "\"problem\":\"no end of track\"}}\n"},
      {"notes of running status carried, by kind",
       {"GAME03.MID", {}, {}, checks_noted()},
       "{\"offset\":100,\"status\":\"accepted\",\"format\":1,\"tracks\":2,"
       "\"division\":480,\"end\":160,\"length\":60,\"number\":3,"
       "\"output\":\"GAME03.MID\",\"chunks\":\"ok\",\"events\":\"ok\","
       "\"notes\":[{\"note\":\"running status after a meta event\","
       "\"at\":140,\"count\":2},{\"note\":\"running status after a system "
       "exclusive message\",\"at\":150,\"count\":1}]}\n"},
      {"JSON's own escapes in the name",
       {"a\"b\\c\x01\t.MID", {}, {}, checks_ok()},
       "{\"offset\":100,\"status\":\"accepted\",\"format\":1,\"tracks\":2,"
       "\"division\":480,\"end\":160,\"length\":60,\"number\":3,"
       "\"output\":\"a\\\"b\\\\c\\u0001\\t.MID\","
       "\"chunks\":\"ok\",\"events\":\"ok\"}\n"},
      {"a name not valid UTF-8: replaced, and its bytes beside it",
       {"G\xFF\xED\xA0\x80.MID", {DigestKind::Sha1}, {"cc"}, checks_ok()},
       "{\"offset\":100,\"status\":\"accepted\",\"format\":1,\"tracks\":2,"
       "\"division\":480,\"end\":160,\"length\":60,\"number\":3,"
       "\"output\":\"G\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.MID\","
       "\"output_hex\":\"47ffeda0802e4d4944\",\"sha1\":\"cc\","
       "\"chunks\":\"ok\",\"events\":\"ok\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(written(ReportFormat::Jsonl, c.accepted), c.line);
  }
}

TEST(JsonRecords, RejectedWithWhatTheHeaderHolds) {
  struct Case {
    const char* label;
    RejectedRecord record;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"missing track: how many were found",
       {7, kFields, RejectReason::MissingTrack, 90, 1, nullptr},
       "{\"offset\":7,\"status\":\"rejected\",\"format\":1,\"tracks\":2,"
       "\"division\":480,\"reason\":\"missing-track\",\"at\":90,"
       "\"found\":1}\n"},
      {"a negative track count, as the carve reads it",
       {7, {true, 0, -1, true, 96}, RejectReason::Header, 7, 0, nullptr},
       "{\"offset\":7,\"status\":\"rejected\",\"format\":0,\"tracks\":-1,"
       "\"division\":96,\"reason\":\"header\",\"at\":7}\n"},
      {"division cut off",
       {7, {true, 0, 1, false, 0}, RejectReason::Cut, 20, 0, nullptr},
       "{\"offset\":7,\"status\":\"rejected\",\"format\":0,\"tracks\":1,"
       "\"division\":null,\"reason\":\"cut\",\"at\":20}\n"},
      {"everything cut off",
       {7, {false, 0, 0, false, 0}, RejectReason::Cut, 15, 0, nullptr},
       "{\"offset\":7,\"status\":\"rejected\",\"format\":null,\"tracks\":null,"
       "\"division\":null,\"reason\":\"cut\",\"at\":15}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text;
    append_rejected(&text, ReportFormat::Jsonl, c.record);
    EXPECT_EQ(text, c.line);
  }
}

ReportSummary summary_of(const std::string* input) {
  return {input, 5000, 3, {1, 2, 0, 4, 0}, 1.5, nullptr};
}

TEST(JsonRecords, SummaryCountsEveryReason) {
  const std::string valid = "GAME.DAT";
  const std::string invalid = "GAME\xC0.DAT";
  std::string text;
  append_summary(&text, ReportFormat::Jsonl, summary_of(&valid));
  append_summary(&text, ReportFormat::Jsonl, summary_of(&invalid));
  const std::string counts =
      ",\"size\":5000,\"candidates\":10,\"accepted\":3,\"rejected\":7,"
      "\"reasons\":{\"header\":1,\"missing-track\":2,\"surplus-track\":0,"
      "\"no-end\":4,\"cut\":0},\"seconds\":1.500000}}\n";
  EXPECT_EQ(text, "{\"summary\":{\"input\":\"GAME.DAT\"" + counts +
                      "{\"summary\":{\"input\":\"GAME\xEF\xBF\xBD.DAT\","
                      "\"input_hex\":\"47414d45c02e444154\"" +
                      counts);
}

// A range's summary tells its range between the counts and the seconds,
// and in JSON the input's stamp as far as it is known.
TEST(RangeRecords, SummaryTellsTheRange) {
  const std::string input = "GAME.DAT";
  struct Case {
    const char* label;
    InputStamp stamp;
    std::string jsonl_range;
  };
  const std::vector<Case> cases = {
      {"stamp unknown",
       {false, 0, 0, false, 0, 0},
       ",\"range\":{\"start\":1000,\"end\":2500}"},
      {"stamp known",
       {true, 2049, 77, true, 1700000000, 5},
       ",\"range\":{\"start\":1000,\"end\":2500,\"device\":2049,"
       "\"file\":77,\"changed\":\"1700000000.000000005\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RangeSummary range = {{1000, 2500}, c.stamp};
    ReportSummary summary = summary_of(&input);
    summary.range = &range;
    std::string jsonl;
    append_summary(&jsonl, ReportFormat::Jsonl, summary);
    EXPECT_EQ(jsonl,
              "{\"summary\":{\"input\":\"GAME.DAT\",\"size\":5000,"
              "\"candidates\":10,\"accepted\":3,\"rejected\":7,"
              "\"reasons\":{\"header\":1,\"missing-track\":2,"
              "\"surplus-track\":0,\"no-end\":4,\"cut\":0}" +
                  c.jsonl_range + ",\"seconds\":1.500000}}\n");
    std::string dfxml;
    append_summary(&dfxml, ReportFormat::Dfxml, summary);
    EXPECT_NE(dfxml.find(" cut=\"0\" range_start=\"1000\" "
                         "range_end=\"2500\" seconds=\"1.500000\"/>\n"),
              std::string::npos)
        << dfxml;
  }
}

TEST(DfxmlRecords, DocumentFromBeginningToEnd) {
  const std::string input = "in<&>\xFF.dat";
  std::string text;
  dfxml_begin(&text, "smfcarve-report --format dfxml 'a\"b'", "1.0.0", input,
              5000);
  const Accepted ok = {"GAME00.MID", {DigestKind::Sha256}, {"aa"}, checks_ok()};
  append_accepted(&text, ReportFormat::Dfxml, ok.record());
  const Accepted wrong = {"G\x01.MID", {}, {}, checks_wrong()};
  append_accepted(&text, ReportFormat::Dfxml, wrong.record());
  append_rejected(&text, ReportFormat::Dfxml,
                  {7, kFields, RejectReason::MissingTrack, 90, 1, nullptr});
  append_rejected(
      &text, ReportFormat::Dfxml,
      {8, {false, 0, 0, false, 0}, RejectReason::Cut, 15, 0, nullptr});
  append_summary(&text, ReportFormat::Dfxml, summary_of(&input));
  EXPECT_EQ(
      text,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<dfxml xmlns=\"http://www.forensicswiki.org/wiki/"
      "Category:Digital_Forensics_XML\"\n"
      "       xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "       xmlns:smfcarve=\"urn:smfcarve:report:1\"\n"
      "       version=\"1.0\">\n"
      "  <metadata>\n    <dc:type>Carve Report</dc:type>\n  </metadata>\n"
      "  <creator version=\"1.0\">\n"
      "    <program>smfcarve-report</program>\n"
      "    <version>1.0.0</version>\n"
      "    <execution_environment>\n"
      "      <command_line>smfcarve-report --format dfxml "
      "&apos;a&quot;b&apos;</command_line>\n"
      "    </execution_environment>\n  </creator>\n"
      "  <source smfcarve:image_size=\"5000\">\n"
      "    <image_filename smfcarve:hex=\"696e3c263eff2e646174\">"
      "in&lt;&amp;&gt;\xEF\xBF\xBD.dat</image_filename>\n  </source>\n"
      "  <fileobject>\n"
      "    <filename>GAME00.MID</filename>\n"
      "    <filesize>60</filesize>\n"
      "    <byte_runs>\n"
      "      <byte_run file_offset=\"0\" img_offset=\"100\" len=\"60\"/>\n"
      "    </byte_runs>\n"
      "    <hashdigest type=\"sha256\">aa</hashdigest>\n"
      "    <smfcarve:smf number=\"3\" format=\"1\" tracks=\"2\" "
      "division=\"480\" end=\"160\" chunks=\"ok\" events=\"ok\"/>\n"
      "  </fileobject>\n"
      "  <fileobject>\n"
      "    <filename smfcarve:hex=\"47012e4d4944\">G\xEF\xBF\xBD.MID"
      "</filename>\n"
      "    <filesize>60</filesize>\n"
      "    <byte_runs>\n"
      "      <byte_run file_offset=\"0\" img_offset=\"100\" len=\"60\"/>\n"
      "    </byte_runs>\n"
      "    <smfcarve:smf number=\"3\" format=\"1\" tracks=\"2\" "
      "division=\"480\" end=\"160\" chunks=\"wrong\" events=\"wrong\">\n"
      "      <smfcarve:chunks at=\"114\" declared=\"20\" implied=\"34\"/>\n"
      "      <smfcarve:events at=\"130\" problem=\"no end of track\"/>\n"
      "    </smfcarve:smf>\n"
      "  </fileobject>\n"
      "  <smfcarve:rejected offset=\"7\" format=\"1\" tracks=\"2\" "
      "division=\"480\" reason=\"missing-track\" at=\"90\" found=\"1\"/>\n"
      "  <smfcarve:rejected offset=\"8\" reason=\"cut\" at=\"15\"/>\n"
      "  <smfcarve:summary size=\"5000\" candidates=\"10\" accepted=\"3\" "
      "rejected=\"7\" header=\"1\" missing-track=\"2\" surplus-track=\"0\" "
      "no-end=\"4\" cut=\"0\" seconds=\"1.500000\"/>\n"
      "</dfxml>\n");
}

// One check wrong, the other's element left out.
TEST(DfxmlRecords, OnlyTheWrongCheckHasAnElement) {
  SmfChecks events_wrong = checks_wrong();
  events_wrong.chunks_ok = true;
  const Accepted accepted = {"A.MID", {}, {}, events_wrong};
  const std::string text = written(ReportFormat::Dfxml, accepted);
  EXPECT_NE(text.find(" chunks=\"ok\" events=\"wrong\">\n"
                      "      <smfcarve:events at=\"130\" "
                      "problem=\"no end of track\"/>\n"
                      "    </smfcarve:smf>\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("<smfcarve:chunks"), std::string::npos) << text;
}

// Checks that hold with notes open the element to carry them.
TEST(DfxmlRecords, NotesInsideTheSmfElement) {
  const Accepted accepted = {"A.MID", {}, {}, checks_noted()};
  EXPECT_NE(written(ReportFormat::Dfxml, accepted)
                .find(" chunks=\"ok\" events=\"ok\">\n"
                      "      <smfcarve:note at=\"140\" count=\"2\" "
                      "note=\"running status after a meta event\"/>\n"
                      "      <smfcarve:note at=\"150\" count=\"1\" "
                      "note=\"running status after a system exclusive "
                      "message\"/>\n"
                      "    </smfcarve:smf>\n"),
            std::string::npos);
}

}  // namespace
