// Files on the platform open as descriptors: opening for reading, identity,
// change stamp, reading at offsets, writing, size and closing; what the
// input, the outputs and the terminal all use. posix/file.cpp and
// windows/file.cpp hold the primitives, one of them chosen by the build;
// file.cpp what is the same everywhere. map.h maps an input, and
// output_files.h creates and names the outputs.
#ifndef SMFCARVE_PLATFORM_FILE_H_
#define SMFCARVE_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>

#include "base/offsets.h"

/// Identifies a file independently of the name it was reached by.
struct FileIdentity {
  bool known;
  uint64_t device;
  uint64_t file;
};

/// Returns a descriptor for `path` opened for binary reading, or -1. The
/// open itself never waits (for a FIFO's writer, say); reads do.
int file_open_read(const char* path);

/// Returns whether `fd` can be read at chosen offsets: false for a
/// directory, a pipe, a socket or a terminal.
bool file_is_positionable(int fd);

/// Returns the identity of the open file `fd` (known is false when the
/// platform cannot tell).
FileIdentity file_identity(int fd);

/// Returns whether `a` and `b` are known to name the same file.
bool same_file(const FileIdentity& a, const FileIdentity& b);

/// When a file's data or attributes last changed, to the finest the file
/// system records: any write, cut or growth moves it on.
struct FileChangeStamp {
  bool known;
  int64_t seconds;
  int64_t nanoseconds;
};

/// Returns the change stamp of the open file `fd` (known is false when the
/// platform cannot tell).
FileChangeStamp file_change_stamp(int fd);

/// Returns the size in bytes of the open file or block device `fd`, or -1
/// when the platform cannot tell.
int64_t file_size(int fd);

/// Reads from `fd` at `offset` into `dest` until `length` bytes are read
/// or the file ends, without using or moving the descriptor's position, so
/// that several threads may read one descriptor. Requires offset >= 0.
/// Retries interrupted and short reads. Returns the number of bytes read,
/// or -1 when reading failed.
int64_t file_read_at(int fd, StreamOffset offset, void* dest, size_t length);

/// Reads at most `length` bytes from `fd` at `offset` with one call,
/// leaving the descriptor's position as it is: returns the count (0 at the
/// end of the file), or -1 with errno set.
int64_t file_read_some_at(int fd, StreamOffset offset, void* dest,
                          size_t length);

/// Asks for bytes [offset, offset + length) of the file open as `fd` to be
/// read into memory in the background, where the platform can: a scan
/// that soon reads them then waits less on the disk. Changes nothing else.
void file_read_ahead(int fd, StreamOffset offset, StreamOffset length);

/// Writes at most `length` bytes with one call: returns the count, or -1
/// with errno set.
int64_t file_write_some(int fd, const void* src, size_t length);

/// Writes all `length` bytes of `src`; returns false on any failure, with
/// errno set by the write that failed. Adds the bytes it wrote to
/// `*written` (when not null), those before a failure too.
bool file_write_fully(int fd, const void* src, size_t length,
                      size_t* written = nullptr);

/// Closes `fd`; returns false when the close reports an error.
bool file_close(int fd);

#endif  // SMFCARVE_PLATFORM_FILE_H_
