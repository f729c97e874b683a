// The form of a long Windows name that the system takes past MAX_PATH.
// Portable, so that it is tested on every host.
#ifndef SMFCARVE_TEXT_WINDOWS_NAME_H_
#define SMFCARVE_TEXT_WINDOWS_NAME_H_

#include <cstddef>
#include <string>

/// Full names from this length on need the extended-length form: the
/// system stops at MAX_PATH (260) units with the final NUL, and at 12
/// fewer for a directory, which keeps room for an 8.3 name.
const size_t kLongWindowsName = 260 - 12;

/// Returns the extended-length form of `full`, a full and normalised name
/// (drive or share, '\' separators, no "." or ".."): "\\?\C:\..." for a
/// drive, "\\?\UNC\server\share\..." for a share. A name that is already
/// in that form, or a device ("\\.\"), comes back unchanged, as does
/// anything else that is not a full name.
std::u16string extended_length_name(const std::u16string& full);

#endif  // SMFCARVE_TEXT_WINDOWS_NAME_H_
