// Output names: the stem taken from the input's name as typed, cut after
// six characters of any script, the number and the extension.
#include "output/name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NameCase {
  const char* input_path;
  uint64_t number;
  const char* expected;
};

TEST(OutputName, FromTheInputNameAsTyped) {
  const std::vector<NameCase> cases = {
      {"GAME.DAT", 3, "GAME03.MID"},
      {"GAME.DAT", 0, "GAME00.MID"},
      {"MY.SONG.DAT", 0, "MY00.MID"},
      {"TUNES", 7, "TUNES07.MID"},
      {"SOUNDTRK.BIN", 0, "SOUNDT00.MID"},
      {"..X.Y", 1, "..X01.MID"},
      {"...", 0, "...00.MID"},
      {"C:\\MUSIC\\GAME.DAT", 3, "GAME03.MID"},
      {"C:GAME.DAT", 3, "GAME03.MID"},
      {"sub/GAME.DAT", 0, "GAME00.MID"},
      {"../GAME.DAT", 0, "GAME00.MID"},
      {"/usr/share/x/GAME.DAT", 0, "GAME00.MID"},
      {"GAME.DAT", 100, "GAME100.MID"},
      {"SOUNDTRK.BIN", 100, "SOUNDT100.MID"},
      {"GAME.DAT", 32767, "GAME32767.MID"},
      {"GAME.DAT", 32768, "GAME32768.MID"},
      {"GAME.DAT", 65536, "GAME65536.MID"},
      {"dir/", 0, "00.MID"},
      {"game.dat", 4, "game04.MID"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(output_name_for_stem(output_stem(c.input_path), c.number),
              c.expected)
        << c.input_path << " #" << c.number;
  }
}

struct StemCase {
  const char* label;
  std::string input_path;
  std::string stem;
};

TEST(OutputStem, CutAfterSixCharactersOfAnyScript) {
  const std::vector<StemCase> cases = {
      // Valid UTF-8: six code points, whatever their length.
      {"CJK", "a\u66f2\u96c6\u97f3\u4e50.DAT", "a\u66f2\u96c6\u97f3\u4e50"},
      {"CJK past six", "\u66f2\u96c6\u97f3\u4e50\u66f2\u96c6\u97f3.DAT",
       "\u66f2\u96c6\u97f3\u4e50\u66f2\u96c6"},
      {"accents", "M\u00fcllerstra\u00dfe.mid", "M\u00fcller"},
      {"two-byte only", "\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4",
       "\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2"},
      {"emoji", "\U0001F3B5\U0001F3B6tunes.bin", "\U0001F3B5\U0001F3B6tune"},
      {"emoji past six",
       "\U0001F3B5\U0001F3B5\U0001F3B5\U0001F3B5"
       "\U0001F3B5\U0001F3B5\U0001F3B5",
       "\U0001F3B5\U0001F3B5\U0001F3B5\U0001F3B5\U0001F3B5\U0001F3B5"},
      {"highest code point",
       "\xF4\x8F\xBF\xBF"
       "abcdefg",
       "\xF4\x8F\xBF\xBF"
       "abcde"},
      {"in a directory", "\u66f2/\u96c6\u97f3\u4e50\u66f2\u96c6\u97f3\u4e50.x",
       "\u96c6\u97f3\u4e50\u66f2\u96c6\u97f3"},
      {"leading dots", "..\u66f2\u96c6\u97f3\u4e50\u66f2.x",
       "..\u66f2\u96c6\u97f3\u4e50"},
      {"ASCII", "ABCDEFG", "ABCDEF"},
      // Lone surrogates, as a Windows name carries them in 8 bits.
      {"lone high surrogate",
       "\xED\xA0\x80"
       "abcdefg",
       "\xED\xA0\x80"
       "abcde"},
      {"lone low surrogates",
       "\xED\xBF\xBF\xED\xB0\x80\xED\xB0\x80"
       "\xED\xB0\x80\xED\xB0\x80\xED\xB0\x80\xED\xB0\x80",
       "\xED\xBF\xBF\xED\xB0\x80\xED\xB0\x80\xED\xB0\x80\xED\xB0\x80"
       "\xED\xB0\x80"},
      // Not UTF-8 anywhere in the stem: six bytes, as always.
      {"Latin-1",
       "M\xFCllerstra\xDF"
       "e.mid",
       "M\xFCller"},
      {"invalid after the cut", "\u66f2\u96c6\u97f3\u4e50\u66f2\u96c6\xFF",
       "\xE6\x9B\xB2\xE9\x9B\x86"},
      {"truncated sequence", "abcdef\xE6\x9B", "abcdef"},
      {"truncated short", "ab\xE6\x9B", "ab\xE6\x9B"},
      {"lone continuation",
       "\x80"
       "abcdefgh",
       "\x80"
       "abcde"},
      {"overlong slash", "\xC0\xAF\xC0\xAF\xC0\xAF\xC0\xAF",
       "\xC0\xAF\xC0\xAF\xC0\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF\xE0\x80\xAF",
       "\xE0\x80\xAF\xE0\x80\xAF"},
      {"overlong four bytes", "\xF0\x80\x80\xAF\xF0\x80\x80\xAF",
       "\xF0\x80\x80\xAF\xF0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80\xF4\x90\x80\x80",
       "\xF4\x90\x80\x80\xF4\x90"},
      {"F5 lead", "\xF5\x80\x80\x80\xF5\x80\x80\x80",
       "\xF5\x80\x80\x80\xF5\x80"},
  };
  for (const StemCase& c : cases) {
    EXPECT_EQ(output_stem(c.input_path), c.stem) << c.label;
    EXPECT_EQ(output_name_for_stem(output_stem(c.input_path), 5),
              c.stem + "05.MID")
        << c.label;
  }
}

TEST(CharacterPrefixLength, CountsCodePointsOrBytes) {
  EXPECT_EQ(character_prefix_length("", 6), 0u);
  EXPECT_EQ(character_prefix_length("abc", 6), 3u);
  EXPECT_EQ(character_prefix_length("abcdef", 6), 6u);
  EXPECT_EQ(character_prefix_length("abcdefg", 0), 0u);
  EXPECT_EQ(character_prefix_length("\u66f2\u96c6", 1), 3u);
  EXPECT_EQ(character_prefix_length("\u66f2\u96c6", 2), 6u);
  EXPECT_EQ(character_prefix_length("\U0001F3B5x", 1), 4u);
  EXPECT_EQ(character_prefix_length("\xFF\u66f2", 2), 2u);
}

TEST(BaseName, AfterTheLastSeparator) {
  EXPECT_EQ(base_name("C:\\GAMES\\SMFCARVE.EXE"), "SMFCARVE.EXE");
  EXPECT_EQ(base_name("/usr/bin/smfcarve"), "smfcarve");
  EXPECT_EQ(base_name("A:TOOL"), "TOOL");
  EXPECT_EQ(base_name("smfcarve"), "smfcarve");
  EXPECT_EQ(base_name(""), "");
}

}  // namespace
