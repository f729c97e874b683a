// UTF-8 text: the one decoder of its sequences, for the cut of an output
// name's stem, for WTF-8 (text/wtf8.h) and for the report's names.
#ifndef SMFCARVE_TEXT_UTF8_H_
#define SMFCARVE_TEXT_UTF8_H_

#include <cstddef>

/// Decodes the sequence that starts the `length` bytes at `bytes`: when
/// it encodes one code point in the shortest form, at most U+10FFFF and
/// surrogates included, stores that in `*code_point` and returns the
/// sequence's length (1 to 4). Returns 0 when no such sequence starts
/// there: a continuation byte, C0, C1, F5..FF, a sequence cut short by
/// `length` (0 too) or one with a byte that does not continue it.
size_t utf8_decode(const char* bytes, size_t length, char32_t* code_point);

/// Whether the `length` bytes at `bytes` are valid UTF-8 in the strict
/// sense JSON writers hold names to: every sequence decodes (see
/// utf8_decode) and none encodes a surrogate, U+D800 to U+DFFF.
bool utf8_is_valid(const char* bytes, size_t length);

#endif  // SMFCARVE_TEXT_UTF8_H_
