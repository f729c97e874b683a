// Bytes the report writes out only at the end of its document: the
// DFXML's rejected headers (packed, report/rejected_codec.h), which the
// schema admits only after the last fileobject. Held in memory up to a
// bound, then in an unnamed temporary file, so that a flood of headers
// costs no more memory than a few.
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

/// Told the kept bytes [bytes, bytes + length), in order, in pieces:
/// returns how many it used; the rest comes again with the next piece.
typedef size_t (*DeferredReader)(void* context, const unsigned char* bytes,
                                 size_t length);

/// Gives all `deferred` kept, in order, to `reader`; false when reading
/// the temporary file failed or `reader` left bytes unused at the end.
/// The temporary file is closed.
bool deferred_text_drain(DeferredText* deferred, DeferredReader reader,
                         void* context);

/// Closes the temporary file, whatever it holds.
void deferred_text_close(DeferredText* deferred);

#endif  // SMFCARVE_REPORT_DEFERRED_TEXT_H_
