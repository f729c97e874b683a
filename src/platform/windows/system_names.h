// Names as the Windows files of the platform layer give them to the
// system: WTF-8 in, the wide (W) functions' UTF-16 out, in extended length
// where the full name would meet MAX_PATH.
#ifndef SMFCARVE_PLATFORM_WINDOWS_SYSTEM_NAMES_H_
#define SMFCARVE_PLATFORM_WINDOWS_SYSTEM_NAMES_H_

#include <string>

/// Turns the WTF-8 name `path` into the name the W functions are given in
/// `*name`: the same name in UTF-16, or, when its full form is long enough
/// to meet MAX_PATH, that full form in extended length, which the system
/// takes as it stands. Returns false with errno set when `path` is not
/// WTF-8, which no command line produces.
bool system_name(const char* path, std::wstring* name);

#endif  // SMFCARVE_PLATFORM_WINDOWS_SYSTEM_NAMES_H_
