// What the POSIX files of the platform layer share: opening a name again
// when a signal interrupts it, and a file's identity from its status.
#ifndef SMFCARVE_PLATFORM_POSIX_DESCRIPTORS_H_
#define SMFCARVE_PLATFORM_POSIX_DESCRIPTORS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/file.h"

/// Opens `path` with `flags` (and `mode`, for a file it creates), again
/// when a signal interrupted the call; returns the descriptor or -1.
int open_retrying(const char* path, int flags, mode_t mode = 0);

/// Returns the identity of the file whose status is `info`.
FileIdentity identity_of_status(const struct stat& info);

#endif  // SMFCARVE_PLATFORM_POSIX_DESCRIPTORS_H_
