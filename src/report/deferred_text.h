// Text the report writes only at the end of its document: the DFXML's
// rejected headers, which the schema admits only after the last
// fileobject. Held in memory up to a bound, then in an unnamed temporary
// file, so that a flood of headers costs no more memory than a few.
#ifndef SMFCARVE_REPORT_DEFERRED_TEXT_H_
#define SMFCARVE_REPORT_DEFERRED_TEXT_H_

#include <cstdio>
#include <string>

#include "report/text_out.h"

struct DeferredText {
  std::string held;
  FILE* spill;     // null until the held text first passes the bound
  bool in_memory;  // no temporary file could be had: all stays held
  bool lost;       // a write to the temporary file failed
};

/// Bytes held in memory before they go to the temporary file.
const size_t kDeferredHeld = 4 * 1024 * 1024;

/// Empties `deferred`, with no temporary file yet.
void deferred_text_start(DeferredText* deferred);

/// Moves what `deferred` holds to its temporary file once it passes the
/// bound; where no such file can be had, the text stays in memory.
void deferred_text_maybe_spill(DeferredText* deferred);

/// Appends all `deferred` kept, in order, to `out`, writing as it goes;
/// false when a read or write failed. The temporary file is closed.
bool deferred_text_drain(DeferredText* deferred, TextOut* out);

/// Closes the temporary file, whatever it holds.
void deferred_text_close(DeferredText* deferred);

#endif  // SMFCARVE_REPORT_DEFERRED_TEXT_H_
