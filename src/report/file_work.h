// What the report works out for each accepted file: its header's fields,
// its digests and its checks. Each worker has its own FileWork.
#ifndef SMFCARVE_REPORT_FILE_WORK_H_
#define SMFCARVE_REPORT_FILE_WORK_H_

#include <memory>
#include <string>
#include <vector>

#include "report/byte_window.h"
#include "report/digest.h"
#include "report/records.h"
#include "report/smf_checks.h"

struct FileWork {
  ByteWindow window;
  std::vector<StreamOffset> track_tags;  // scratch of check_smf
  // With --extract: kCopyBufferSize bytes to copy each file through;
  // null when the files are not extracted.
  std::unique_ptr<unsigned char[]> copy_buffer;
};

struct FileResult {
  HeaderFields fields;
  std::vector<std::string> digests;  // per kind asked for, in hex
  SmfChecks checks;
  bool read_failed;
  bool digest_failed;
  bool extract_failed;  // the file could not be written: see extract_error
  int extract_error;
};

/// Reads the header's fields at `start` through `window`; false when
/// reading failed.
bool read_header_fields(ByteWindow* window, StreamOffset start,
                        HeaderFields* fields);

/// Prepares `work` to read `input` and, with `extract`, to extract files;
/// false when its memory cannot be had.
bool file_work_open(FileWork* work, const InputFile* input, bool extract);

/// Works out `*result` for the accepted file [start, end) with the
/// digests `kinds`, and extracts it into the current directory when
/// `work` extracts files.
void work_on_file(FileWork* work, const std::vector<DigestKind>& kinds,
                  StreamOffset start, StreamOffset end, FileResult* result);

#endif  // SMFCARVE_REPORT_FILE_WORK_H_
