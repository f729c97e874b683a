// Directories on the platform: making one with its parents, telling
// whether one holds anything, and entering one. posix/directory.cpp and
// windows/directory.cpp hold them, one chosen by the build.
#ifndef SMFCARVE_PLATFORM_DIRECTORY_H_
#define SMFCARVE_PLATFORM_DIRECTORY_H_

#include <string>

/// Makes the directory `path` and each missing parent of it, as mkdir -p
/// does. Returns whether `path` is a directory afterwards; errno tells why
/// not (ENOTDIR when something else has the name).
bool directory_make_all(const std::string& path);

enum class DirectoryState { Empty, HoldsEntries, CannotRead };

/// Whether the directory `path` holds any entry but "." and "..";
/// CannotRead with errno set when it cannot be listed.
DirectoryState directory_state(const std::string& path);

/// Makes `path` the current directory; false with errno set when it
/// cannot be.
bool directory_enter(const std::string& path);

/// Sets `*path` to the current directory's absolute path; false with
/// errno set when it cannot be told.
bool directory_current(std::string* path);

#endif  // SMFCARVE_PLATFORM_DIRECTORY_H_
