#include "report/names.h"

#include <nlohmann/json.hpp>

#include "text/utf8.h"

static const nlohmann::json::error_handler_t kReplace =
    nlohmann::json::error_handler_t::replace;

bool is_utf8(const std::string& text) {
  return utf8_is_valid(text.data(), text.size());
}

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, kReplace);
}

// XML 1.0 forbids the C0 controls but tab, line feed and carriage return.
static bool xml_forbids(unsigned char byte) {
  return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

// Code points XML cannot carry as they are: those it forbids (U+FFFE,
// U+FFFF) and the other non-characters, which it discourages.
static bool xml_refuses(char32_t code_point) {
  if (code_point < 0x80)
    return xml_forbids(static_cast<unsigned char>(code_point));
  return (code_point >= 0xFDD0 && code_point <= 0xFDEF) ||
         (code_point & 0xFFFE) == 0xFFFE;
}

bool xml_can_carry(const std::string& text) {
  if (!is_utf8(text)) return false;
  size_t at = 0;
  while (at < text.size()) {
    char32_t code_point;
    const size_t length =
        utf8_decode(text.data() + at, text.size() - at, &code_point);
    if (length == 0 || xml_refuses(code_point)) return false;
    at += length;
  }
  return true;
}

// The escape of the ASCII `byte` in XML text and attributes, or null for
// a byte that stands as it is. A carriage return is a character
// reference, which parsers keep, where a raw one becomes a line feed.
static const char* xml_escape(unsigned char byte) {
  switch (byte) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    case '\r':
      return "&#13;";
  }
  return nullptr;
}

std::string xml_text(const std::string& text) {
  // Invalid sequences replaced as the JSON writer replaces them.
  const std::string valid =
      is_utf8(text)
          ? text
          : nlohmann::json::parse(json_string(text)).get<std::string>();
  std::string escaped;
  size_t at = 0;
  while (at < valid.size()) {
    char32_t code_point;
    const size_t length =
        utf8_decode(valid.data() + at, valid.size() - at, &code_point);
    if (length == 0) {  // not after the replacement; kept finite
      escaped += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    const char* escape = length == 1
                             ? xml_escape(static_cast<unsigned char>(valid[at]))
                             : nullptr;
    if (escape) {
      escaped += escape;
    } else if (xml_refuses(code_point)) {
      escaped += "\xEF\xBF\xBD";
    } else {
      escaped.append(valid, at, length);
    }
    at += length;
  }
  return escaped;
}

std::string hex_bytes(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : text) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}
