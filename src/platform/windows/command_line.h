// The command line on Windows: the system passes it as UTF-16, and the
// 8-bit one would carry only what the ANSI code page can spell. Each word
// goes on as WTF-8, which the file calls turn back into the very same
// units.
#ifndef SMFCARVE_PLATFORM_WINDOWS_COMMAND_LINE_H_
#define SMFCARVE_PLATFORM_WINDOWS_COMMAND_LINE_H_

/// Calls `run` with the `argc` words of `argv` as WTF-8 (and a null after
/// them, as main gets them); returns what `run` returns.
int run_with_wtf8_words(int argc, wchar_t** argv, int (*run)(int, char**));

#endif  // SMFCARVE_PLATFORM_WINDOWS_COMMAND_LINE_H_
