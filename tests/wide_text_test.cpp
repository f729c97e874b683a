// Conversions between 16-bit units and WTF-8.
#include "text/utf8.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

std::string wtf8(const std::u16string& units) {
  return wtf8_from_utf16(units.data(), units.size());
}

TEST(WideText, EveryUnitSequenceTurnsIntoBytesAndBack) {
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

TEST(WideText, BytesThatAreNotWtf8AreRefused) {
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
TEST(WideText, AllUnitsAndSurrogateNeighboursRoundTrip) {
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

}  // namespace
