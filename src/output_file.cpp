// Publishing outputs: an unnamed file where the platform has one, else a
// temporary name; one atomic move to the output's name at the end.
#include "output_file.h"

#include <errno.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "file_io.h"
#include "progress.h"

namespace {

// The temporary files being written, for the stop handler. A slot is
// Free, Claimed by one output (its name not yet usable), or Named: its
// name is complete and the file may exist under it. The handler reads
// only Named slots; the names are written before the slot turns Named.
enum SlotState { kFree = 0, kClaimed = 1, kNamed = 2 };

const int kSlots = 16;

struct TempSlot {
  std::atomic<int> state;
  char name[kTempNameSize];
};

TempSlot temp_slots[kSlots];

// Makes every temporary name of the run different, with the process id
// taken once at start.
std::atomic<unsigned long> temp_counter(0);
unsigned long temp_process_id = 0;

static_assert(std::atomic<int>::is_always_lock_free,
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

// Gives `output` a fresh temporary name, published in its slot so that a
// stop removes the file from the moment it may exist.
void name_temporary(OutputFile* output) {
  // A dot first and no ".MID" at the end: never taken for an output.
  snprintf(output->temp_name, sizeof output->temp_name, ".smfcarve-%lu-%lu.tmp",
           temp_process_id, temp_counter.fetch_add(1));
  TempSlot& slot = temp_slots[output->slot];
  slot.state.store(kClaimed);
  memcpy(slot.name, output->temp_name, sizeof slot.name);
  slot.state.store(kNamed);
}

// Forgets the temporary name: the file is gone or has its own name now.
void forget_temporary(OutputFile* output) {
  temp_slots[output->slot].state.store(kClaimed);
  output->temp_name[0] = '\0';
}

// Removes every temporary file being written and blanks out the status
// line, before a stop ends the process. Runs in a signal handler: only
// atomics, the removal of files and a write.
void clean_up_on_stop() {
  for (TempSlot& slot : temp_slots) {
    if (slot.state.load() == kNamed) file_remove(slot.name);
  }
  progress_blank_on_stop();
}

void finish(OutputFile* output) {
  release_slot(output->slot);
  output->slot = -1;
  output->fd = -1;
  output->temp_name[0] = '\0';
}

}  // namespace

bool output_prepare_process() {
  if (!open_standard_descriptors()) return false;
  temp_process_id = process_id();
  ignore_write_signals();
  on_stop_request(clean_up_on_stop);
  return true;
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    name_temporary(output);
    output->fd = file_create_new(output->temp_name);
    if (output->fd >= 0) return true;
    int error = errno;
    forget_temporary(output);
    if (error != EEXIST) break;
  }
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

// Links the unnamed file of `output` in at `path`, once more when the
// first try failed for want of room and room was given back.
static bool link_making_room(OutputFile* output, const char* path,
                             const RoomMaker* room) {
  if (file_link_unnamed(output->fd, path)) return true;
  int error = errno;
  if (!room_given_back(room, error)) {
    errno = error;
    return false;
  }
  return file_link_unnamed(output->fd, path);
}

bool output_publish(OutputFile* output, const RoomMaker* room) {
  bool unnamed = output->temp_name[0] == '\0';
  bool published = true;
  if (unnamed) {
    // A free name takes the complete file at once. A link cannot replace
    // what a taken name holds: then it goes in under a temporary name and
    // is renamed over the name.
    if (link_making_room(output, output->name.c_str(), room)) {
      bool closed = file_close(output->fd);
      // Its last bytes may be lost: the name goes back to holding nothing.
      if (!closed) file_remove(output->name.c_str());
      finish(output);
      return closed;
    }
    if (errno != EEXIST) published = false;
    if (published) {
      name_temporary(output);
      if (!link_making_room(output, output->temp_name, room)) {
        forget_temporary(output);
        published = false;
      }
    }
  }
  if (!file_close(output->fd)) published = false;
  output->fd = -1;
  if (published && !file_replace(output->temp_name, output->name.c_str())) {
    published = room_given_back(room, errno) &&
                file_replace(output->temp_name, output->name.c_str());
  }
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
