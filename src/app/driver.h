// The driver: start-up, the scan loop and the run's end.
#ifndef SMFCARVE_APP_DRIVER_H_
#define SMFCARVE_APP_DRIVER_H_

#include <cstddef>
#include <string>

#include "input/input_file.h"
#include "output/run_end.h"
#include "scan/scan.h"

/// How the scan is run: what the tool uses by default, smaller slices and
/// other thread counts in the tests. Neither changes what a run writes.
struct ScanSettings {
  ScanOptions scan;       // the slices and the threads indexing them
  bool writer_thread;     // the outputs are written on a thread of their own
  unsigned copy_threads;  // with it, threads filling outputs ahead
};

/// Returns the settings of the tool: the default slice size, and threads
/// as the processors the process may run on allow.
ScanSettings default_scan_settings();

/// Runs the scan over `input` until the end of the data or a fatal
/// condition; writes the outputs and their announcements in input order.
RunEnd run_extraction(const InputFile* input, const std::string& input_path,
                      const ScanSettings& settings);

/// Runs the whole tool on its command line (argument 0 may be missing when
/// `argc` is 0): banner, checks, the scan loop and the closing message.
/// Returns the process's exit status; the process is to end then, which
/// lets the input's mapping go.
int run_command_line(int argc, char** argv);

#endif  // SMFCARVE_APP_DRIVER_H_
