// The UTF-8 decoder.
#include "text/utf8.h"

size_t utf8_decode(const char* bytes, size_t length, char32_t* code_point) {
  if (length == 0) return 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char lead = in[0];
  size_t size;
  char32_t least, c;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    least = 0x80;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    least = 0x800;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    least = 0x10000;
    c = lead & 0x07;
  } else {
    return 0;
  }
  if (length < size) return 0;
  for (size_t i = 1; i < size; ++i) {
    if ((in[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (in[i] & 0x3F);
  }
  // Shorter forms exist below `least`.
  if (c < least || c > 0x10FFFF) return 0;
  *code_point = c;
  return size;
}

bool utf8_is_valid(const char* bytes, size_t length) {
  for (size_t at = 0; at < length;) {
    char32_t code_point;
    const size_t size = utf8_decode(bytes + at, length - at, &code_point);
    if (size == 0 || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return false;
    }
    at += size;
  }
  return true;
}
