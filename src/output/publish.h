// Publishing outputs. An output is written under no name at all, or under
// a temporary name that no output can have, in the current directory; only
// a complete copy is given its own name, in one step that replaces
// whatever was there, and it keeps that name only when it closes without
// error. Whatever ends the run, every file with an output's name is
// complete or as it was before, and a symbolic link at an output's name is
// replaced, never followed.
//
// The functions keep no state of their own between calls except the table
// of temporary files being written, which the signal handlers read; any
// thread may begin, publish or discard an output, one thread per output.
#ifndef SMFCARVE_OUTPUT_PUBLISH_H_
#define SMFCARVE_OUTPUT_PUBLISH_H_

#include <errno.h>

#include <string>

#include "platform/file.h"

/// Room for a temporary name, its terminating zero included.
const size_t kTempNameSize = 64;

/// One output being written.
struct OutputFile {
  int fd;                         // where to write; -1 once closed
  std::string name;               // the name it is published under
  char temp_name[kTempNameSize];  // its temporary name; empty while unnamed
  int slot;                       // its entry in the signal table, or -1
};

/// Takes what the temporary names of the run are made from (the process
/// id); before any output begins.
void output_prepare_temporary_names();

/// Removes every temporary file being written, before a stop ends the
/// process: async-signal-safe, for a stop handler or a run out of memory.
/// Returns on the first thread that calls it only; on any other it waits
/// for the process to end.
void output_clean_up_on_stop();

/// Creates output `name` (a name without a directory part, in the current
/// directory) in `*output`, before anything is announced. Refuses, opening
/// nothing, when the name is taken by a directory, a FIFO or a socket, by
/// an existing file that cannot be opened for writing, or by the input
/// itself (`input`, also reached through a hard or symbolic link at the
/// name); a symbolic link to anything else is fine, as it is replaced.
/// Refuses too when no file can be created in the current directory.
/// Returns whether `*output` is ready for writing at `output->fd`.
bool output_begin(OutputFile* output, const std::string& name,
                  const FileIdentity& input);

/// Gives back room on the output's file system, or descriptors, that the
/// run holds elsewhere, as the writer does with the outputs it filled
/// ahead. make_room returns whether it gave anything back.
struct RoomMaker {
  bool (*make_room)(void* context);
  void* context;
};

/// Returns whether a call that failed with `error` is worth trying again:
/// it failed for want of room or descriptors, and `room` (which may be
/// null) gave some back.
bool room_given_back(const RoomMaker* room, int error);

/// Runs `step`, which returns whether it succeeded (errno telling why not),
/// and once more when it failed for want of room or descriptors and
/// `room` (which may be null) gave some back: the one way a step of an
/// output is tried again.
template <class Step>
bool retry_with_room(const RoomMaker* room, Step step) {
  if (step()) return true;
  const int error = errno;
  if (!room_given_back(room, error)) {
    errno = error;
    return false;
  }
  return step();
}

/// Gives the complete output its name, replacing what is there, and closes
/// it. Returns false, having discarded the output (the name holds what it
/// held before), when the close or the move failed. Either way `*output` is
/// finished. A link or move that failed for want of room is tried once
/// more when `room` (which may be null) gives some back.
bool output_publish(OutputFile* output, const RoomMaker* room = nullptr);

/// Closes an incomplete output and removes it: the name keeps what it
/// held before. `*output` is finished.
void output_discard(OutputFile* output);

#endif  // SMFCARVE_OUTPUT_PUBLISH_H_
