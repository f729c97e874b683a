// The fall-back ladder of both programs' scans.
#include "scan/scan_with_less_memory.h"

// `options` for a scan on the calling thread alone.
static ScanOptions alone_options(const ScanOptions& options) {
  ScanOptions alone = options;
  alone.threads = 0;
  alone.work_out_ahead = false;
  return alone;
}

bool scan_with_less_memory(InputFile* input, const ScanOptions& options,
                           bool program_threads, ScanAttempt attempt,
                           void* context) {
  // A run that more room would not let through goes on as the least room
  // lets it.
  bool out_of_memory = attempt(context, options, false);
  const ScanOptions alone = alone_options(options);
  if (out_of_memory && (options.threads > 0 || program_threads)) {
    out_of_memory = attempt(context, alone, true);
  }
  if (out_of_memory && input->map) {
    input_file_unmap(input);
    out_of_memory = attempt(context, alone, true);
  }
  return out_of_memory;
}
