// Names of the numbered outputs.
#include "output/name.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/utf8.h"

static bool is_separator(char c) { return c == '\\' || c == ':' || c == '/'; }

std::string base_name(const std::string& path) {
  size_t cut = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (is_separator(path[i])) cut = i + 1;
  }
  return path.substr(cut);
}

size_t character_prefix_length(const std::string& text, size_t characters) {
  size_t cut = text.size();
  size_t counted = 0;
  for (size_t at = 0; at < text.size();) {
    char32_t code_point;
    size_t length =
        utf8_decode(text.data() + at, text.size() - at, &code_point);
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
