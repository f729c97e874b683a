// Extracting files: names by offset, and publishing as smfcarve does.
#include "report/extract.h"

#include <errno.h>

#include <cstdio>

#include "output/extent_copy.h"
#include "output/publish.h"

std::string extracted_name(StreamOffset start, const char* salvage_rule) {
  char digits[24];
  snprintf(digits, sizeof digits, "%020llu",
           static_cast<unsigned long long>(start));
  std::string name = digits;
  if (salvage_rule) name.append(".salvaged-").append(salvage_rule);
  return name.append(".mid");
}

std::string extracted_path(const std::string& directory,
                           const std::string& name) {
  const char last = directory.empty() ? '/' : directory.back();
  if (last == '/' || last == '\\') return directory + name;
  return directory + "/" + name;
}

ExtractEnd extract_extent(const InputFile* input, unsigned char* buffer,
                          StreamOffset start, StreamOffset end,
                          const std::string& name, int* error) {
  OutputFile output;
  errno = 0;
  if (!output_begin(&output, name, input->identity)) {
    *error = errno ? errno : EEXIST;
    return ExtractEnd::CannotWrite;
  }
  StreamOffset copied_to = start;
  const RunEnd copied = copy_extent(input, output.fd, buffer, kCopyBufferSize,
                                    start, end, &copied_to);
  if (copied != RunEnd::Complete) {
    *error = errno ? errno : EIO;
    output_discard(&output);
    return copied == RunEnd::CannotReadInput ? ExtractEnd::CannotReadInput
                                             : ExtractEnd::CannotWrite;
  }
  errno = 0;
  if (!output_publish(&output)) {
    *error = errno ? errno : EIO;
    return ExtractEnd::CannotWrite;
  }
  return ExtractEnd::Complete;
}
