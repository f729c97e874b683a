// Text between the 16-bit units of Windows names and the 8-bit strings the
// rest of the tool works in; built into the Windows .exe (and the tests).
// The 8-bit form is WTF-8: UTF-8, except that a surrogate without its
// partner is encoded like any other code point (ED A0..BF xx), so that
// every sequence of 16-bit units, valid UTF-16 or not, turns into bytes
// and back unchanged.
#ifndef SMFCARVE_TEXT_WTF8_H_
#define SMFCARVE_TEXT_WTF8_H_

#include <cstddef>
#include <string>

/// Returns the WTF-8 form of the `count` 16-bit units at `units`: a
/// surrogate pair becomes one four-byte sequence, a lone surrogate a
/// three-byte one. Never fails.
std::string wtf8_from_utf16(const char16_t* units, size_t count);

/// Turns the `length` bytes at `bytes` back into 16-bit units in `*units`.
/// Returns false, leaving `*units` unspecified, when the bytes are not
/// WTF-8: a byte that starts no sequence, a sequence cut short, overlong
/// or past U+10FFFF, or a lead surrogate followed by a trail surrogate
/// each encoded on its own (a pair has only the four-byte form).
bool utf16_from_wtf8(const char* bytes, size_t length, std::u16string* units);

#endif  // SMFCARVE_TEXT_WTF8_H_
