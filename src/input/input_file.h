// The input file as the scan reads it: a descriptor read at chosen offsets
// from any thread, with its size when that is known in advance.
#ifndef SMFCARVE_INPUT_FILE_H_
#define SMFCARVE_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>

#include "scan/tags.h"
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
};

/// Opens `path` for reading and takes its identity, the checks every
/// input passes: on Opened, `*fd` and `*identity` are set. CannotOpen: no
/// such file or no access; NotReadable: it cannot be read at chosen
/// offsets (a directory, a pipe, a terminal) or its identity is unknown.
InputOpenResult input_open_descriptor(const char* path, int* fd,
                                      FileIdentity* identity);

/// Opens `path` for the scan (see input_open_descriptor). On Opened, `*input`
/// holds the descriptor, its identity and its size, and the mapping when
/// `map_input` and the input can be mapped.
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

#endif  // SMFCARVE_INPUT_FILE_H_
