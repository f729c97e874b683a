// Names of the numbered outputs, built from the input's name as typed.
#ifndef SMFCARVE_OUTPUT_NAME_H_
#define SMFCARVE_OUTPUT_NAME_H_

#include <cstddef>
#include <cstdint>
#include <string>

/// Most characters of the input's name an output name keeps.
const size_t kStemCharacters = 6;

/// Returns the part of `path` after its last '\\', ':' or '/'.
std::string base_name(const std::string& path);

/// Returns the number of bytes that the first `characters` characters of
/// `text` take. When `text` is valid UTF-8 a character is one code point,
/// and a lone surrogate encoded like any other code point (ED A0..BF xx,
/// as a Windows name turned into 8 bits carries it) counts as one too; so
/// the cut never falls inside a sequence. Otherwise a character is a byte.
size_t character_prefix_length(const std::string& text, size_t characters);

/// Returns the stem of `input_path`: its base name cut before the first '.'
/// that follows a character other than '.', then kept to its first
/// kStemCharacters characters (see character_prefix_length).
std::string output_stem(const std::string& input_path);

/// Returns the output file name for output `file_number` of an input whose
/// stem (see output_stem) is `stem`: the stem, the number in at least two
/// decimal digits, then ".MID". The stem is worked out once per input, not
/// again for each output.
std::string output_name_for_stem(const std::string& stem, uint64_t file_number);

#endif  // SMFCARVE_OUTPUT_NAME_H_
