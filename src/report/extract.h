// The files --extract writes: their names, taken from where each was
// found, and the publishing of one extent of the input under its name in
// the current directory, whole or not at all.
#ifndef SMFCARVE_REPORT_EXTRACT_H_
#define SMFCARVE_REPORT_EXTRACT_H_

#include <string>

#include "base/offsets.h"
#include "input/input_file.h"

/// The name of the file extracted from `start`, the offset of its "MThd":
/// 20 decimal digits, zero-padded, so that names sort in input order, then
/// ".mid". A salvaged extent passes its rule's name as `salvage_rule`
/// ("chunk-lengths"): then ".salvaged-<rule>.mid".
std::string extracted_name(StreamOffset start,
                           const char* salvage_rule = nullptr);

/// `directory` as the user gave it joined with `name`, for the records.
std::string extracted_path(const std::string& directory,
                           const std::string& name);

enum class ExtractEnd { Complete, CannotReadInput, CannotWrite };

/// Publishes the input bytes [start, end) as the file `name` in the
/// current directory, copied through `buffer` (kCopyBufferSize bytes; see
/// output/extent_copy.h). Anything but Complete leaves no file under the
/// name; CannotWrite sets `*error` to the errno that tells why.
ExtractEnd extract_extent(const InputFile* input, unsigned char* buffer,
                          StreamOffset start, StreamOffset end,
                          const std::string& name, int* error);

#endif  // SMFCARVE_REPORT_EXTRACT_H_
