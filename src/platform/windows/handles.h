// What the Windows files of the platform layer share: the C runtime's
// descriptors over system handles, and system errors as errno values.
#ifndef SMFCARVE_PLATFORM_WINDOWS_HANDLES_H_
#define SMFCARVE_PLATFORM_WINDOWS_HANDLES_H_

#include <windows.h>

/// Others may read and write a file the tool has open, as with _open.
const DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

/// Sets errno from the last system error, for callers that look at it.
void set_errno_from_system();

/// Returns a descriptor owning `handle` opened with the _O_ `flags` (in
/// binary mode), or -1 after closing it; -1 with errno set from the last
/// system error for INVALID_HANDLE_VALUE.
int descriptor_for(HANDLE handle, int flags);

/// Returns the system handle beneath the descriptor `fd`, or
/// INVALID_HANDLE_VALUE.
HANDLE handle_of(int fd);

#endif  // SMFCARVE_PLATFORM_WINDOWS_HANDLES_H_
