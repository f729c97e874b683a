// Conversions between 16-bit units and WTF-8.
#include "text/wtf8.h"

#include "text/utf8.h"

static bool is_lead_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }

static bool is_trail_surrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

static void append_code_point(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string wtf8_from_utf16(const char16_t* units, size_t count) {
  std::string out;
  out.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    char32_t c = units[i];
    if (is_lead_surrogate(c) && i + 1 < count &&
        is_trail_surrogate(units[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    append_code_point(&out, c);
  }
  return out;
}

bool utf16_from_wtf8(const char* bytes, size_t length, std::u16string* units) {
  units->clear();
  units->reserve(length);
  for (size_t at = 0; at < length;) {
    char32_t c;
    size_t size = utf8_decode(bytes + at, length - at, &c);
    if (size == 0) return false;
    at += size;
    if (c >= 0x10000) {
      c -= 0x10000;
      units->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      continue;
    }
    // A lead surrogate before this one was written on its own (a pair
    // leaves a trail surrogate last): two halves written apart would turn
    // back into the pair, whose bytes are another string.
    if (is_trail_surrogate(c) && !units->empty() &&
        is_lead_surrogate(units->back())) {
      return false;
    }
    units->push_back(static_cast<char16_t>(c));
  }
  return true;
}
