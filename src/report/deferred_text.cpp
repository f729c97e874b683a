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

// Gives `*pending` to `reader`, keeping what it left.
static void give(std::string* pending, DeferredReader reader, void* context) {
  const size_t used =
      reader(context, reinterpret_cast<const unsigned char*>(pending->data()),
             pending->size());
  pending->erase(0, used);
}

// Gives the temporary file's bytes to `reader`, then `*held`; false on a
// failed read.
static bool drain_spill(FILE* spill, std::string* pending,
                        DeferredReader reader, void* context) {
  if (fflush(spill) != 0 || fseek(spill, 0, SEEK_SET) != 0) return false;
  char block[64 * 1024];
  for (;;) {
    const size_t got = fread(block, 1, sizeof block, spill);
    pending->append(block, got);
    give(pending, reader, context);
    if (got < sizeof block) return !ferror(spill);
  }
}

bool deferred_text_drain(DeferredText* deferred, DeferredReader reader,
                         void* context) {
  bool read = !deferred->lost;
  std::string pending;
  if (read && deferred->spill) {
    read = drain_spill(deferred->spill, &pending, reader, context);
  }
  deferred_text_close(deferred);
  if (read) {
    pending += deferred->held;
    give(&pending, reader, context);
  }
  deferred->held.clear();
  return read && pending.empty();
}

void deferred_text_close(DeferredText* deferred) {
  if (deferred->spill) fclose(deferred->spill);
  deferred->spill = nullptr;
}
