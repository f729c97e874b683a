// Names in the report: which count as valid UTF-8, and what JSON and XML
// make of the rest.
#include "report/names.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// What the JSON writer keeps of `name`: the hex beside a name is for the
// names it changes, and for those alone.
bool json_keeps(const std::string& name) {
  return nlohmann::json::parse(json_string(name)).get<std::string>() == name;
}

// Every name of one and two bytes, and three- and four-byte names built of
// the bytes at the edges of UTF-8's ranges: valid exactly where the JSON
// writer keeps the name.
TEST(Names, ValidExactlyWhereJsonKeepsTheName) {
  for (int first = 0; first < 256; ++first) {
    for (int second = -1; second < 256; ++second) {
      std::string name(1, static_cast<char>(first));
      if (second >= 0) name += static_cast<char>(second);
      ASSERT_EQ(is_utf8(name), json_keeps(name)) << first << " " << second;
    }
  }
  const std::vector<unsigned char> edges = {
      0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
      0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
      0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  for (unsigned char a : edges) {
    for (unsigned char b : edges) {
      for (unsigned char c : edges) {
        for (unsigned char d : edges) {
          const std::string name = {static_cast<char>(a), static_cast<char>(b),
                                    static_cast<char>(c), static_cast<char>(d)};
          ASSERT_EQ(is_utf8(name), json_keeps(name)) << name;
          ASSERT_EQ(is_utf8(name.substr(0, 3)), json_keeps(name.substr(0, 3)))
              << name;
        }
      }
    }
  }
}

TEST(Names, XmlTextEscapesAndReplacesAsJsonDoes) {
  struct Case {
    const char* label;
    std::string name;
    bool carried;  // as it is
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plain", "GAME00.MID", true, "GAME00.MID"},
      {"XML's five", "a&b<c>d\"e'f", true, "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"tab, line feed as they are", "a\tb\nc", true, "a\tb\nc"},
      // A raw one would come back from a parser as a line feed.
      {"carriage return as a reference", "c\rd\r\n", true, "c&#13;d&#13;\n"},
      {"U+FFFE, U+FFFF", "a\xEF\xBF\xBE\xEF\xBF\xBFz", false,
       "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"U+FDD0, U+1FFFE: non-characters", "\xEF\xB7\x90\xF0\x9F\xBF\xBE", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"U+FFFD, U+FDCF, U+FDF0 stay", "\xEF\xBF\xBD\xEF\xB7\x8F\xEF\xB7\xB0",
       true, "\xEF\xBF\xBD\xEF\xB7\x8F\xEF\xB7\xB0"},
      {"other controls", std::string("a\x01z\x1F\0", 5), false,
       "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"valid UTF-8", "caf\xC3\xA9 \xF0\x9F\x8E\xB5", true,
       "caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
      {"one replacement for a cut sequence", "\xE6\x9Bz", false,
       "\xEF\xBF\xBDz"},
      {"one for each byte of a surrogate", "\xED\xA0\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong, then an escape", "\xC0\xAF&", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD&amp;"},
      {"a sequence cut by the end", "ok\xF0\x9F\x8E", false, "ok\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(xml_can_carry(c.name), c.carried);
    EXPECT_EQ(xml_text(c.name), c.text);
  }
  EXPECT_EQ(hex_bytes(std::string("\x00\x7F\x80\xFF", 4)), "007f80ff");
}

}  // namespace
