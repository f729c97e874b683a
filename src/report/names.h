// Names in the report: the input's and the outputs', written so that one
// that is not valid UTF-8 stays told apart and can be rebuilt from the
// hex of its bytes beside it.
#ifndef SMFCARVE_REPORT_NAMES_H_
#define SMFCARVE_REPORT_NAMES_H_

#include <string>

/// Whether `text` is valid UTF-8, surrogates excluded: false exactly for
/// the names whose bytes json_string replaces.
bool is_utf8(const std::string& text);

/// `text` as a JSON string, quotes included, invalid bytes as U+FFFD.
std::string json_string(const std::string& text);

/// Whether XML can carry `text` as it is: valid UTF-8 without the control
/// characters XML 1.0 forbids nor any non-character (U+FFFE, U+FFFF,
/// U+FDD0 to U+FDEF, and the last two of every plane).
bool xml_can_carry(const std::string& text);

/// `text` escaped for XML text and attributes, a carriage return as a
/// character reference; what XML cannot carry becomes U+FFFD.
std::string xml_text(const std::string& text);

/// The bytes of `text` in lower-case hex.
std::string hex_bytes(const std::string& text);

#endif  // SMFCARVE_REPORT_NAMES_H_
