// Names of the numbered outputs.
#include "output/name.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

static bool is_separator(char c) { return c == '\\' || c == ':' || c == '/'; }

std::string base_name(const std::string& path) {
  size_t cut = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (is_separator(path[i])) cut = i + 1;
  }
  return path.substr(cut);
}

static bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Returns the length of the sequence that starts at `at` in `text` when
// it encodes one code point in the shortest form (surrogates included),
// or 0 when it does not.
static size_t sequence_length(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length;
  unsigned char second_min = 0x80, second_max = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;  // shorter forms exist below
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;  // shorter forms exist below
    if (lead == 0xF4) second_max = 0x8F;  // past U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5..FF
  }
  if (text.size() - at < length) return 0;
  const unsigned char second = static_cast<unsigned char>(text[at + 1]);
  if (second < second_min || second > second_max) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[at + i]))) return 0;
  }
  return length;
}

size_t character_prefix_length(const std::string& text, size_t characters) {
  size_t cut = text.size();
  size_t counted = 0;
  for (size_t at = 0; at < text.size();) {
    size_t length = sequence_length(text, at);
    if (length == 0) {
      // Not UTF-8: the name's bytes are its characters.
      return text.size() < characters ? text.size() : characters;
    }
    if (counted == characters && cut == text.size()) cut = at;
    ++counted;
    at += length;
  }
  return cut;
}

std::string output_stem(const std::string& input_path) {
  std::string stem = base_name(input_path);
  // Leading dots belong to the stem; the first dot after them ends it.
  size_t first_other = stem.find_first_not_of('.');
  if (first_other != std::string::npos) {
    size_t dot = stem.find('.', first_other);
    if (dot != std::string::npos) stem.erase(dot);
  }
  stem.erase(character_prefix_length(stem, kStemCharacters));
  return stem;
}

std::string output_name_for_stem(const std::string& stem,
                                 uint64_t file_number) {
  char number[32];
  snprintf(number, sizeof number, "%.*" PRIu64, 2, file_number);
  std::string name;
  name.reserve(stem.size() + strlen(number) + 4);
  name += stem;
  name += number;
  name += ".MID";
  return name;
}

