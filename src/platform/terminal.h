// The terminal (console) that standard error writes to.
#ifndef SMFCARVE_PLATFORM_TERMINAL_H_
#define SMFCARVE_PLATFORM_TERMINAL_H_

#include <cstddef>

/// Writes `length` bytes of UTF-8 text to standard error, retrying
/// interrupted and short writes. Returns false when not all of it went out
/// (the caller carries on: a lost message must not end a run).
bool write_standard_error(const char* utf8, size_t length);

/// Returns the width in columns of the terminal (console) that standard
/// error writes to, 80 when it is one of unknown width, or 0 when standard
/// error is not a terminal.
int standard_error_terminal_columns();

#endif  // SMFCARVE_PLATFORM_TERMINAL_H_
