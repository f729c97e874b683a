// The tool's messages on standard error, and a status line on a terminal
// while a long run goes on.
//
// Every message line goes through console_message. When standard error is
// a terminal and the run has lasted more than a second, one status line
// (bytes scanned of the input's size, percentage, throughput, outputs so
// far, time left) is redrawn a few times a second below the messages; it is
// blanked out before each message and at the end, so that the finished
// screen shows exactly the messages. Otherwise the bytes written are the
// messages alone. Safe to call from several threads; the status line is one
// per process, and so is its state here.
#ifndef SMFCARVE_CONSOLE_CONSOLE_H_
#define SMFCARVE_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <string>

/// Starts the clock of a run over `input_size` bytes (negative when the
/// size is not known: no percentage and no time left then). Decides once
/// whether there is a status line: only when standard error is a terminal.
void console_begin(int64_t input_size);

/// Tells how far the scan has got: `bytes_scanned` from the start of the
/// input, `outputs_so_far` written or being written. Cheap when no redraw
/// is due.
void console_advance(uint64_t bytes_scanned, uint64_t outputs_so_far);

/// Writes `line` (one whole message, ending in '\n') to standard error,
/// blanking out the status line first. A failed write is ignored.
void console_message(const std::string& line);

/// As console_advance with the outputs count it was last given: for the
/// reading side of the scan, which knows how far it has got but not what
/// was written.
void console_scanned(uint64_t bytes_scanned);

/// Blanks out the status line for good; messages written afterwards are
/// plain.
void console_end();

/// Blanks out the status line, if one is shown, from a handler that ends
/// the process on a signal (^C): async-signal-safe on POSIX (no lock, no
/// allocation, one write loop on standard error).
void console_blank_on_stop();

/// Returns the status line's text for `bytes_scanned` of `input_size`
/// (negative: unknown) with `outputs` outputs after `seconds` of the run,
/// at most `max_length` characters (whole fields are dropped from the end
/// to fit; empty when not even the first one fits).
std::string console_status_text(uint64_t bytes_scanned, int64_t input_size,
                                uint64_t outputs, double seconds,
                                size_t max_length);

#endif  // SMFCARVE_CONSOLE_CONSOLE_H_
