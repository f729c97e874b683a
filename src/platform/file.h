// Files on the platform: opening, reading at offsets, mapping, creating
// and naming outputs. posix/file.cpp and windows/file.cpp hold the
// primitives, one of them chosen by the build; file.cpp what is the same
// everywhere.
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

/// Reads from `fd` at `offset` into `dest` until `length` bytes are read
/// or the file ends, without using or moving the descriptor's position, so
/// that several threads may read one descriptor. Requires offset >= 0.
/// Retries interrupted and short reads. Returns the number of bytes read,
/// or -1 when reading failed.
int64_t file_read_at(int fd, StreamOffset offset, void* dest, size_t length);

/// Returns whether a new output may replace what the name `path` (in the
/// current directory) holds: true when it holds nothing or a symbolic link
/// that does not lead to `avoid`; false for a directory, a FIFO, a socket,
/// `avoid` itself (also through a link) and anything else that cannot be
/// opened for writing. Opens nothing for writing that it keeps.
bool file_may_replace(const char* path, const FileIdentity& avoid);

/// Returns whether the name `name` in the current directory reaches the
/// file `input_path` only because the file system compares names without
/// regard to case (vfat through FUSE, where the two spellings even give
/// different inode numbers): the input lies in the current directory,
/// its name and `name` differ in case alone, `name` leads to a file, and
/// the directory does not list both spellings as entries of their own.
bool file_is_input_by_case(const char* name, const char* input_path);

/// Returns the bytes that files of this process may still take on the
/// file system of the current directory (quotas aside), or -1 when the
/// platform cannot tell.
int64_t file_room_here();

/// Starts writing the data of the open output `fd` to its disk, without
/// waiting for it: a rename over an older file (ext4) would otherwise
/// write it first, holding the rename up. Does nothing where the platform
/// cannot.
void file_start_write_back(int fd);

/// Returns a descriptor for a new file without a name in the current
/// directory, open for binary writing, that file_link_unnamed can name;
/// -1 when the platform or the file system cannot make one.
int file_create_unnamed();

/// Gives the file `fd` from file_create_unnamed the new name `path` in the
/// current directory; returns false on failure (EEXIST when taken).
bool file_link_unnamed(int fd, const char* path);

/// Creates the new file `path` for binary writing, failing with EEXIST
/// when the name is taken; returns the descriptor or -1. The file can be
/// removed by name while it is open.
int file_create_new(const char* path);

/// Moves the file `from` to the name `to` in one step, replacing what `to`
/// holds (a symbolic link there is replaced, not followed); returns false
/// on failure.
bool file_replace(const char* from, const char* to);

/// Maps the first `size` bytes of `fd` for reading, to be read in order;
/// returns the address, or null when it cannot be mapped here (the caller
/// reads instead).
const unsigned char* file_map(int fd, StreamOffset size);

/// Unmaps what file_map returned for `size` bytes.
void file_unmap(const unsigned char* map, StreamOffset size);

/// Asks for bytes [offset, offset + length) of the file open as `fd` to be
/// read into memory in the background, where the platform can: a scan
/// that soon reads them then waits less on the disk. Changes nothing else.
void file_read_ahead(int fd, StreamOffset offset, StreamOffset length);

/// Lets the memory behind the mapped bytes [offset, offset + length) go:
/// they are not read again soon. Only the whole pages inside are released.
void file_map_release(const unsigned char* map, StreamOffset offset,
                      size_t length);

/// Calls `read_mapped(context)`, which reads mapped memory, and returns
/// true; returns false instead of ending the process when a page it
/// touched cannot be had because the file shrank or failed under the
/// mapping. `read_mapped` must hold no lock and own no memory when that
/// may happen: it is left at the faulting access.
bool file_map_guarded(void (*read_mapped)(void*), void* context);

/// Reads at most `length` bytes from `fd` at `offset` with one call,
/// leaving the descriptor's position as it is: returns the count (0 at the
/// end of the file), or -1 with errno set.
int64_t file_read_some_at(int fd, StreamOffset offset, void* dest,
                          size_t length);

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

/// Removes the file `path`; returns false on failure.
bool file_remove(const char* path);

/// Copies up to `length` bytes of `in_fd` from `offset` to the current
/// position of `out_fd` inside the kernel, leaving the position of `in_fd`
/// alone. Returns the count copied, or -1 when nothing was copied (not
/// supported here, the end of the input, or a failure): the caller then
/// copies by reading and writing, which tells these apart.
int64_t file_copy_range(int in_fd, StreamOffset offset, int out_fd,
                        size_t length);

/// Returns the size in bytes of the open file or block device `fd`, or -1
/// when the platform cannot tell.
int64_t file_size(int fd);

#endif  // SMFCARVE_PLATFORM_FILE_H_
