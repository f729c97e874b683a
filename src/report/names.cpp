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

static bool xml_forbids(unsigned char byte) {
  return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

bool xml_can_carry(const std::string& text) {
  for (unsigned char byte : text) {
    if (xml_forbids(byte)) return false;
  }
  return is_utf8(text);
}

std::string xml_text(const std::string& text) {
  // Invalid sequences replaced as the JSON writer replaces them.
  const std::string valid =
      is_utf8(text)
          ? text
          : nlohmann::json::parse(json_string(text)).get<std::string>();
  std::string escaped;
  for (unsigned char byte : valid) {
    switch (byte) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        if (xml_forbids(byte)) {
          escaped += "\xEF\xBF\xBD";
        } else {
          escaped += static_cast<char>(byte);
        }
    }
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
