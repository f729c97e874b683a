// The input file as the scan reads it: a descriptor read at chosen offsets
// from any thread, with its size when that is known in advance, and the
// one rule for letting go of the mapped pages the run is done with.
#ifndef SMFCARVE_INPUT_INPUT_FILE_H_
#define SMFCARVE_INPUT_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>

#include "base/offsets.h"
#include "platform/file.h"

enum class InputOpenResult { Opened, CannotOpen, NotReadable, NoMemory };

struct InputFile {
  int fd;
  FileIdentity identity;
  /// The size taken at opening for a regular file or a block device; -1
  /// when the input's end is only known once a read comes up short.
  StreamOffset size;
  /// The whole input mapped into memory, or null where it is read instead.
  const unsigned char* map;
  /// When the file was last changed, taken at opening: a change during the
  /// run means the bytes read may not be those the scan saw.
  FileChangeStamp changed;
};

/// Opens `path` for reading and takes its identity, the checks every
/// input passes: on Opened, `*fd` and `*identity` are set. CannotOpen: no
/// such file or no access; NotReadable: it cannot be read at chosen
/// offsets (a directory, a pipe, a terminal) or its identity is unknown.
InputOpenResult input_open_descriptor(const char* path, int* fd,
                                      FileIdentity* identity);

/// Opens `path` for the scan (see input_open_descriptor). On Opened, `*input`
/// holds the descriptor, its identity and its size, and the mapping when
/// `map_input` and the input can be mapped. A file that says it is empty,
/// or that delivers less than its size at the first read (files in /proc
/// and /sys), is taken to be of unknown size: it ends where reading does.
InputOpenResult input_file_open(InputFile* input, const char* path,
                                bool map_input);

/// Lets the mapping of the input go, if it has one: it is read from then
/// on.
void input_file_unmap(InputFile* input);

/// Unmaps the input and closes the descriptor.
void input_file_close(InputFile* input);

/// Closes the descriptor but leaves the mapping, if any, to the end of the
/// process, which the caller is about to reach: unmapping pages the run's
/// threads read interrupts every processor they ran on, and waits for any
/// the host has taken away, where the end lets them all go at once.
void input_file_close_at_exit(InputFile* input);

/// Reads `length` bytes at `offset` into `dest`; returns the count read,
/// short only where the input ends, or -1 when reading failed. A read that
/// ends before the size taken at opening counts as failed: the file shrank.
/// Safe to call from several threads at once.
int64_t input_file_read_at(const InputFile* input, StreamOffset offset,
                           void* dest, size_t length);

/// Returns whether the input is as it was when opened: not changed since
/// (written, cut or grown), nor smaller than its size then. Bytes read
/// from it before a false here may not be those the scan saw.
bool input_file_unchanged(const InputFile* input);

/// Asks for the input read ahead of a reader that has got to
/// `reached` (a slice's start), once per step, where the input is read
/// rather than mapped: reads from many threads at once defeat the
/// kernel's read-ahead for the descriptor.
void input_file_read_ahead(const InputFile* input, StreamOffset reached);

/// Mapped bytes let go of at once by a reader moving forward: each release
/// interrupts every processor that runs one of the run's threads.
const StreamOffset kMappedReleaseBatch = 16 * 1024 * 1024;

/// Lets go of the mapped pages that reading input bytes [from, to) may
/// have brought in, those a fault mapped around them included; does
/// nothing for an input that is not mapped. Pages still read are brought
/// in again.
void input_file_release(const InputFile* input, StreamOffset from,
                        StreamOffset to);

/// How far around the bytes read the pages a read mapped may reach: a
/// fault maps the pages around it, and a large folio of the page cache
/// whole.
const StreamOffset kFaultAround = 2 * 1024 * 1024;

/// Whether input_file_release_behind(input, &released_to, to) would let
/// go of pages now.
bool input_file_release_due(const InputFile* input, StreamOffset released_to,
                            StreamOffset to);

/// For a reader moving forward that is done with every byte before `to`:
/// lets go of the mapped pages from `*released_to` on once they make a
/// batch, and moves `*released_to` on.
void input_file_release_behind(const InputFile* input,
                               StreamOffset* released_to, StreamOffset to);

#endif  // SMFCARVE_INPUT_INPUT_FILE_H_
