// The process of a run: its standard descriptors, what a stop does and
// the memory held back for when allocations fail.
#ifndef SMFCARVE_APP_PROCESS_H_
#define SMFCARVE_APP_PROCESS_H_

/// Prepares the process before it opens anything: opens each of the
/// standard descriptors 0, 1 and 2 that is closed on the null device, so
/// that no file of the run can take its number; ignores SIGPIPE (a closed
/// stderr loses messages, not the run) and SIGXFSZ (a file-size limit
/// fails the write instead of ending the process); and makes SIGINT,
/// SIGTERM, SIGHUP and SIGQUIT (on Windows: Ctrl-C, Ctrl-Break and closing
/// the console) remove every temporary file being written before the
/// process ends as the signal would end it. Sets aside some address space
/// for the run's small allocations, given back when one fails; one that
/// fails after that ends the run the same way, with "cannot allocate
/// memory." and status 1. Returns false when a standard descriptor cannot
/// be opened.
bool process_prepare();

#endif  // SMFCARVE_APP_PROCESS_H_
