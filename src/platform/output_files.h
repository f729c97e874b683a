// The outputs' files on the platform: whether a name may be taken, room
// left, creating, naming, replacing and removing files in the current
// directory, and copying into them. posix/output_files.cpp and
// windows/output_files.cpp hold them, one chosen by the build; the
// descriptors they give are written and closed through file.h.
#ifndef SMFCARVE_PLATFORM_OUTPUT_FILES_H_
#define SMFCARVE_PLATFORM_OUTPUT_FILES_H_

#include <cstddef>
#include <cstdint>

#include "base/offsets.h"
#include "platform/file.h"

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

/// Removes the file `path`; returns false on failure.
bool file_remove(const char* path);

/// Copies up to `length` bytes of `in_fd` from `offset` to the current
/// position of `out_fd` inside the kernel, leaving the position of `in_fd`
/// alone. Returns the count copied, or -1 when nothing was copied (not
/// supported here, the end of the input, or a failure): the caller then
/// copies by reading and writing, which tells these apart.
int64_t file_copy_range(int in_fd, StreamOffset offset, int out_fd,
                        size_t length);

#endif  // SMFCARVE_PLATFORM_OUTPUT_FILES_H_
