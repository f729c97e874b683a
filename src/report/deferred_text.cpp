#include "report/deferred_text.h"

void deferred_text_start(DeferredText* deferred) {
  deferred->held.clear();
  deferred->spill = nullptr;
  deferred->in_memory = false;
  deferred->lost = false;
}

void deferred_text_maybe_spill(DeferredText* deferred) {
  if (deferred->held.size() < kDeferredHeld || deferred->in_memory) return;
  if (deferred->lost) {
    deferred->held.clear();  // the document is failed already
    return;
  }
  if (!deferred->spill) {
    deferred->spill = tmpfile();
    if (!deferred->spill) {
      deferred->in_memory = true;
      return;
    }
  }
  const size_t written =
      fwrite(deferred->held.data(), 1, deferred->held.size(), deferred->spill);
  if (written != deferred->held.size()) deferred->lost = true;
  deferred->held.clear();
}

// Copies the temporary file's text to `out`; false on a failed read.
static bool drain_spill(FILE* spill, TextOut* out) {
  if (fflush(spill) != 0 || fseek(spill, 0, SEEK_SET) != 0) return false;
  char block[64 * 1024];
  for (;;) {
    const size_t got = fread(block, 1, sizeof block, spill);
    out->buffer.append(block, got);
    if (!text_out_maybe_flush(out)) return true;  // out tells the failure
    if (got < sizeof block) return !ferror(spill);
  }
}

bool deferred_text_drain(DeferredText* deferred, TextOut* out) {
  bool read = !deferred->lost;
  if (read && deferred->spill) read = drain_spill(deferred->spill, out);
  deferred_text_close(deferred);
  if (read) out->buffer += deferred->held;
  deferred->held.clear();
  return read && text_out_maybe_flush(out);
}

void deferred_text_close(DeferredText* deferred) {
  if (deferred->spill) fclose(deferred->spill);
  deferred->spill = nullptr;
}
