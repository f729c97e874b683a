// Publishing outputs: an unnamed file where the platform has one, else a
// temporary name; one atomic move to the output's name at the end.
#include "output/publish.h"

#include <errno.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/output_files.h"
#include "platform/process.h"

namespace {

// The temporary files being written, for the stop handler. A slot is
// Free; Claimed by one output (no file under its name); Creating while its
// owner makes the file under the name it holds; or Named: the file may
// exist under that name. The names are written before a slot turns
// Creating, and a slot goes back to Claimed only once its file is gone or
// renamed.
enum SlotState { kFree = 0, kClaimed = 1, kCreating = 2, kNamed = 3 };

const int kSlots = 16;

// Temporary names tried in turn while each is taken: a run killed outright
// leaves its own, and process ids come round again.
const int kTemporaryNameTries = 100;

struct TempSlot {
  std::atomic<int> state;
  char name[kTempNameSize];
};

TempSlot temp_slots[kSlots];

// Set by the stop handler before it looks at the slots: from then on no
// temporary file is made, for the handler may have passed its slot.
std::atomic<bool> stopping(false);

// The slot whose file the calling thread is making, or -1: a handler that
// interrupted that very call cannot wait for it to return.
thread_local std::atomic<int> creating_here(-1);

// Makes every temporary name of the run different, with the process id
// taken once at start.
std::atomic<unsigned long> temp_counter(0);
unsigned long temp_process_id = 0;

static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the stop handler reads the slots without locks");

int claim_slot() {
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (temp_slots[i].state.compare_exchange_strong(expected, kClaimed)) {
      return i;
    }
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) temp_slots[slot].state.store(kFree);
}

// Gives `output` a fresh temporary name and marks its slot Creating, for
// the call that makes the file under it. Once a stop is being handled it
// never returns: the handler may have looked at the slot already, and the
// process is ending.
void begin_temporary(OutputFile* output) {
  // A dot first and no ".MID" at the end: never taken for an output.
  snprintf(output->temp_name, sizeof output->temp_name, ".smfcarve-%lu-%lu.tmp",
           temp_process_id, temp_counter.fetch_add(1));
  TempSlot& slot = temp_slots[output->slot];
  memcpy(slot.name, output->temp_name, sizeof slot.name);
  creating_here.store(output->slot);
  slot.state.store(kCreating);
  if (stopping.load()) {
    slot.state.store(kClaimed);
    creating_here.store(-1);
    wait_for_the_end();
  }
}

// After the call that made the file under the temporary name: `made` says
// whether it exists now. Without it the name is forgotten.
void end_temporary(OutputFile* output, bool made) {
  temp_slots[output->slot].state.store(made ? kNamed : kClaimed);
  creating_here.store(-1);
  if (!made) output->temp_name[0] = '\0';
}

// Set by the first stop to be handled; a stop on another thread after it
// leaves the clean-up and the end of the process to that one.
std::atomic<bool> cleaning(false);

// Removes every temporary file being written, before a stop ends the
// process. Runs in a signal handler: only atomics, the removal of files
// and short sleeps. The file this very thread was making is final while
// its handler runs, so it is removed here, by whichever stop came to the
// thread; a file being made by a thread that no stop interrupted is
// waited for, as it may exist once the call returns, and the threads that
// come to make one later stop there. Returns on the one thread that
// handles the stop; on any other it never returns, as waiting for each
// other's files would never end.
void clean_up_on_stop() {
  stopping.store(true);
  const int interrupted = creating_here.load();
  if (interrupted >= 0) {
    TempSlot& slot = temp_slots[interrupted];
    if (slot.state.load() != kClaimed) file_remove(slot.name);
    slot.state.store(kClaimed);
  }
  if (cleaning.exchange(true)) wait_for_the_end();
  for (int i = 0; i < kSlots; ++i) {
    TempSlot& slot = temp_slots[i];
    while (slot.state.load() == kCreating) pause_briefly();
    if (slot.state.load() == kNamed) file_remove(slot.name);
  }
}

void finish(OutputFile* output) {
  release_slot(output->slot);
  output->slot = -1;
  output->fd = -1;
  output->temp_name[0] = '\0';
}

}  // namespace

void output_prepare_temporary_names() { temp_process_id = process_id(); }

void output_clean_up_on_stop() { clean_up_on_stop(); }

// Makes the file of `output` under a fresh temporary name with `make`
// (which returns whether it did, errno telling why not), passing over
// names that are taken. Returns whether the file has the name now.
static bool make_under_temporary(OutputFile* output,
                                 bool (*make)(OutputFile* output)) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    begin_temporary(output);
    const bool made = make(output);
    const int error = errno;
    end_temporary(output, made);
    if (made) return true;
    if (error != EEXIST) {
      errno = error;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

static bool create_new_file(OutputFile* output) {
  output->fd = file_create_new(output->temp_name);
  return output->fd >= 0;
}

static bool link_unnamed_file(OutputFile* output) {
  return file_link_unnamed(output->fd, output->temp_name);
}

bool output_begin(OutputFile* output, const std::string& name,
                  const FileIdentity& input) {
  output->fd = -1;
  output->name = name;
  output->temp_name[0] = '\0';
  output->slot = -1;
  if (!file_may_replace(name.c_str(), input)) return false;
  output->slot = claim_slot();
  if (output->slot < 0) return false;
  output->fd = file_create_unnamed();
  if (output->fd >= 0) return true;
  // No unnamed file here: a temporary name, new for each attempt.
  if (make_under_temporary(output, create_new_file)) return true;
  finish(output);
  return false;
}

bool room_given_back(const RoomMaker* room, int error) {
  switch (error) {
    case ENOSPC:
    case EMFILE:
    case ENFILE:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return room && room->make_room(room->context);
    default:
      return false;
  }
}

bool output_publish(OutputFile* output, const RoomMaker* room) {
  bool unnamed = output->temp_name[0] == '\0';
  bool published = true;
  if (unnamed) {
    // A free name takes the complete file at once. A link cannot replace
    // what a taken name holds: then it goes in under a temporary name and
    // is renamed over the name.
    if (retry_with_room(room, [output] {
          return file_link_unnamed(output->fd, output->name.c_str());
        })) {
      bool closed = file_close(output->fd);
      // Its last bytes may be lost: the name goes back to holding nothing.
      if (!closed) file_remove(output->name.c_str());
      finish(output);
      return closed;
    }
    // The move over the older file would wait for the data to be written
    // first (ext4), for a long output a while under the temporary name:
    // that writing starts now, while the file has no name.
    if (errno != EEXIST) {
      published = false;
    } else {
      file_start_write_back(output->fd);
      if (!retry_with_room(room, [output] {
            return make_under_temporary(output, link_unnamed_file);
          })) {
        published = false;
      }
    }
  }
  if (!file_close(output->fd)) published = false;
  output->fd = -1;
  published = published && retry_with_room(room, [output] {
                return file_replace(output->temp_name, output->name.c_str());
              });
  // A stop being handled removes the temporary file under the move: the
  // process is ending, and this is no failed write.
  if (!published && stopping.load()) wait_for_the_end();
  if (!published && output->temp_name[0] != '\0') {
    file_remove(output->temp_name);
  }
  finish(output);
  return published;
}

void output_discard(OutputFile* output) {
  if (output->fd >= 0) file_close(output->fd);
  output->fd = -1;
  if (output->temp_name[0] != '\0') file_remove(output->temp_name);
  finish(output);
}
