// What the report works out for each accepted file: its header's fields,
// its digests and its checks. Each worker has its own FileWork.
#ifndef SMFCARVE_REPORT_FILE_WORK_H_
#define SMFCARVE_REPORT_FILE_WORK_H_

#include <string>
#include <vector>

#include "report/byte_window.h"
#include "report/digest.h"
#include "report/records.h"
#include "report/smf_checks.h"

struct FileWork {
  ByteWindow window;
  std::vector<StreamOffset> track_tags;  // scratch of check_smf
};

struct FileResult {
  HeaderFields fields;
  std::vector<std::string> digests;  // per kind asked for, in hex
  SmfChecks checks;
  bool read_failed;
  bool digest_failed;
};

/// Reads the header's fields at `start` through `window`; false when
/// reading failed.
bool read_header_fields(ByteWindow* window, StreamOffset start,
                        HeaderFields* fields);

/// Works out `*result` for the accepted file [start, end) with the
/// digests `kinds`.
void work_on_file(FileWork* work, const std::vector<DigestKind>& kinds,
                  StreamOffset start, StreamOffset end, FileResult* result);

#endif  // SMFCARVE_REPORT_FILE_WORK_H_
