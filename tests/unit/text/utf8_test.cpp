// The UTF-8 decoder, and conversions between 16-bit units and WTF-8.
#include "text/utf8.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "text/wtf8.h"

namespace {

std::string wtf8(const std::u16string& units) {
  return wtf8_from_utf16(units.data(), units.size());
}

TEST(Wtf8, EveryUnitSequenceTurnsIntoBytesAndBack) {
  struct Case {
    const char* label;
    std::u16string units;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty", u"", ""},
      {"ASCII", u"GAME.DAT", "GAME.DAT"},
      {"NUL inside", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"two bytes at both ends", u"\u0080\u00e9\u07ff",
       "\xC2\x80\xC3\xA9\xDF\xBF"},
      {"three bytes at both ends", u"\u0800\u66f2\uffff",
       "\xE0\xA0\x80\xE6\x9B\xB2\xEF\xBF\xBF"},
      {"a pair is one four-byte code point", u"a\U0001F3B5b",
       "a\xF0\x9F\x8E\xB5"
       "b"},
      {"the last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"lone lead", u"a\xD800z", "a\xED\xA0\x80z"},
      {"lone lead at the end", u"ab\xDBFF", "ab\xED\xAF\xBF"},
      {"lone trail", u"\xDC00x", "\xED\xB0\x80x"},
      {"trail before lead is no pair", u"\xDFFF\xD800",
       "\xED\xBF\xBF\xED\xA0\x80"},
      {"lone lead before a pair", u"\xD800\U0001F3B5",
       "\xED\xA0\x80\xF0\x9F\x8E\xB5"},
      {"pair before a lone trail", u"\U0001F3B5\xDC00",
       "\xF0\x9F\x8E\xB5\xED\xB0\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(wtf8(c.units), c.bytes);
    std::u16string back;
    ASSERT_TRUE(utf16_from_wtf8(c.bytes.data(), c.bytes.size(), &back));
    EXPECT_EQ(back, c.units);
  }
}

TEST(Wtf8, BytesThatAreNotWtf8AreRefused) {
  struct Case {
    const char* label;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"lone continuation", "a\x80"},
      {"C0 lead", "\xC0\xAF"},
      {"C1 lead", "\xC1\xBF"},
      {"overlong three bytes", "\xE0\x9F\xBF"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"F5 lead", "\xF5\x80\x80\x80"},
      {"FF", "\xFF"},
      {"cut short", "ab\xE6\x9B"},
      {"cut short before ASCII",
       "\xE6\x9B"
       "a"},
      {"a pair in two halves", "\xED\xA0\xBD\xED\xBE\xB5"},
      {"a latin-1 name", "M\xFCller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::u16string units;
    EXPECT_FALSE(utf16_from_wtf8(c.bytes.data(), c.bytes.size(), &units));
  }
}

// Every single unit, and every pair of units around the surrogate range,
// survives the way there and back.
TEST(Wtf8, AllUnitsAndSurrogateNeighboursRoundTrip) {
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    std::u16string units(1, static_cast<char16_t>(unit));
    std::string bytes = wtf8(units);
    std::u16string back;
    ASSERT_TRUE(utf16_from_wtf8(bytes.data(), bytes.size(), &back)) << unit;
    ASSERT_EQ(back, units) << unit;
  }
  const char16_t edges[] = {0x0041, 0xD7FF, 0xD800, 0xDBFF,
                            0xDC00, 0xDFFF, 0xE000, 0xFFFF};
  for (char16_t first : edges) {
    for (char16_t second : edges) {
      std::u16string units = {first, second};
      std::string bytes = wtf8(units);
      std::u16string back;
      ASSERT_TRUE(utf16_from_wtf8(bytes.data(), bytes.size(), &back));
      EXPECT_EQ(back, units) << std::hex << first << " " << second;
    }
  }
}

// Each sequence at the edges of its length, and each way one can fail:
// the decoder that the stem cut and the conversion both use.
TEST(Utf8Decode, ShortestFormsAndTheirEdges) {
  struct Case {
    const char* label;
    std::string bytes;
    size_t length;  // 0: no sequence starts there
    char32_t code_point;
  };
  const std::vector<Case> cases = {
      {"NUL", std::string(1, '\0'), 1, 0},
      {"last ASCII, before more", "\x7F\xC3\xA9", 1, 0x7F},
      {"first two-byte", "\xC2\x80", 2, 0x80},
      {"last two-byte", "\xDF\xBF", 2, 0x7FF},
      {"first three-byte", "\xE0\xA0\x80", 3, 0x800},
      {"lone lead surrogate", "\xED\xA0\x80", 3, 0xD800},
      {"lone trail surrogate", "\xED\xBF\xBF", 3, 0xDFFF},
      {"last three-byte", "\xEF\xBF\xBF", 3, 0xFFFF},
      {"first four-byte", "\xF0\x90\x80\x80", 4, 0x10000},
      {"last code point, then ASCII", "\xF4\x8F\xBF\xBFz", 4, 0x10FFFF},
      {"nothing", "", 0, 0},
      {"continuation byte", "\x80", 0, 0},
      {"C0 (overlong)", "\xC0\x80", 0, 0},
      {"C1 (overlong)", "\xC1\xBF", 0, 0},
      {"overlong three-byte", "\xE0\x9F\xBF", 0, 0},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"F5", "\xF5\x80\x80\x80", 0, 0},
      {"FF", "\xFF", 0, 0},
      {"cut short", "\xE6\x9B", 0, 0},
      {"ASCII where a continuation belongs", "\xE6\x9Bz", 0, 0},
      {"a lead where a continuation belongs", "\xC3\xC3\xA9", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char32_t code_point = 0xFFFFFFFF;
    EXPECT_EQ(utf8_decode(c.bytes.data(), c.bytes.size(), &code_point),
              c.length);
    if (c.length > 0) {
      EXPECT_EQ(code_point, c.code_point);
    }
  }
  // The length given bounds the sequence, not a NUL.
  char32_t code_point;
  EXPECT_EQ(utf8_decode("\xC3\xA9", 1, &code_point), 0u);
}

// The strict check: every sequence decodes, and none is a surrogate,
// which the decoder itself lets through for WTF-8.
TEST(Utf8IsValid, EverySequenceDecodesAndNoneIsASurrogate) {
  struct Case {
    const char* label;
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"ASCII with NUL and controls", std::string("a\0\x01\x7F", 4), true},
      {"every length", "\x41\xC3\xA9\xE6\x9B\xB2\xF0\x9F\x8E\xB5", true},
      {"last before the surrogates", "\xED\x9F\xBF", true},
      {"first after the surrogates", "\xEE\x80\x80", true},
      {"last code point", "\xF4\x8F\xBF\xBF", true},
      {"lone lead surrogate", "a\xED\xA0\x80", false},
      {"lone trail surrogate", "\xED\xBF\xBFz", false},
      {"a pair as two surrogates", "\xED\xA0\xBD\xED\xBE\xB5", false},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lone continuation after valid text", "ok\x80", false},
      {"cut short at the end", "ok\xE6\x9B", false},
      {"FF", "\xFF", false},
      {"a latin-1 name", "M\xFCller", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(utf8_is_valid(c.bytes.data(), c.bytes.size()), c.valid);
  }
  // The length given bounds the check: a sequence cut by it is invalid.
  EXPECT_FALSE(utf8_is_valid("\xC3\xA9", 1));
  EXPECT_TRUE(utf8_is_valid("a\xFF", 1));
}

}  // namespace
