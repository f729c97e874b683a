// The process on the platform: its standard descriptors, the requests to
// stop it, its processors and its pauses.
#ifndef SMFCARVE_PLATFORM_PROCESS_H_
#define SMFCARVE_PLATFORM_PROCESS_H_

/// Returns the id of the running process.
unsigned long process_id();

/// Opens each of the standard descriptors 0, 1 and 2 that is closed on the
/// null device; returns false when one of them cannot be opened.
bool open_standard_descriptors();

/// Returns whether descriptor `fd` is open; for a standard descriptor, to
/// be asked before open_standard_descriptors puts the null device there.
bool descriptor_is_open(int fd);

/// Calls `cleanup` when the process is told to stop (POSIX: SIGINT,
/// SIGTERM, SIGHUP, SIGQUIT; Windows: Ctrl-C, Ctrl-Break, closing the
/// console), from whichever thread receives it, and then ends the process
/// as that request would have; where the default action would not end it
/// (POSIX: the first process of a PID namespace), with status 128 + the
/// signal's number. `cleanup` must be async-signal-safe; it may be called
/// on several threads at once and return on one of them only.
void on_stop_request(void (*cleanup)());

/// As on_stop_request, but the first request only sets what
/// stop_requested returns, for the run to end itself when it is ready;
/// a second one calls `cleanup` and ends the process at once.
void on_stop_request_deferred(void (*cleanup)());

/// The first stop request received since on_stop_request_deferred (POSIX:
/// the signal's number; Windows: the console event's plus one), or 0.
int stop_requested();

/// Calls the `cleanup` given to on_stop_request_deferred and ends the
/// process as the request `stop` (from stop_requested) would have.
[[noreturn]] void end_as_stop_requested(int stop);

/// Never returns: for a thread that finds a stop request being handled,
/// which ends the process.
[[noreturn]] void wait_for_the_end();

/// Sleeps about a tenth of a millisecond or more. Async-signal-safe.
void pause_briefly();

/// Returns how many processors this process may run on (its affinity mask
/// where the platform has one), at least 1; 1 where threads are not used.
unsigned processors_allowed();

/// Keeps the process alive when standard error is a closed pipe, so that
/// a lost message does not end a run that can still complete, and when a
/// write passes the file-size limit, so that the write fails instead.
void ignore_write_signals();

#endif  // SMFCARVE_PLATFORM_PROCESS_H_
