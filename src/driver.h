// The driver: start-up, opening and filling the numbered outputs, and the
// scan loop.
#ifndef SMFCARVE_DRIVER_H_
#define SMFCARVE_DRIVER_H_

#include <cstdint>
#include <string>

#include "common.h"
#include "file_io.h"
#include "input_file.h"
#include "output_file.h"

/// How a run of the scan loop ended.
enum class RunEnd {
  EndOfFile,          // status 0
  CannotOpenOutput,   // status 1
  CannotWriteOutput,  // status 1, incomplete output removed
  CannotReadInput,    // status 1, incomplete output removed
  NoMemory,           // status 1
};

/// How the scan is run: what the tool uses by default, smaller slices and
/// other thread counts in the tests. Neither changes what a run writes.
struct ScanSettings {
  size_t slice_size;    // bytes per slice of the input
  unsigned threads;     // threads indexing slices; 0: on the main thread
  bool work_out_ahead;  // the indexing threads also evaluate candidates
  bool writer_thread;   // the outputs are written on a thread of their own
};

/// Returns the settings of the tool: the default slice size, and threads
/// as the processors the process may run on allow.
ScanSettings default_scan_settings();

/// Begins output `file_number` of `input_path` in `*output` (see
/// output_begin); returns false when its name cannot take an output or is
/// the input itself.
bool open_numbered_output(const std::string& input_path, uint64_t file_number,
                          const FileIdentity& input_identity,
                          OutputFile* output);

/// Copies input bytes [start, end) to `output_fd`: from the mapping of a
/// mapped input, otherwise inside the kernel where it can, otherwise
/// through `buffer` (`buffer_size` bytes). Returns
/// EndOfFile on success, CannotReadInput when the input came up short or
/// failed, CannotWriteOutput when a write failed.
RunEnd copy_extent(const InputFile* input, int output_fd, unsigned char* buffer,
                   size_t buffer_size, StreamOffset start, StreamOffset end);

/// Lets go of the mapped pages that writing input bytes [from, to) may have
/// brought in, the pages a fault maps around them included.
void release_written(const InputFile* input, StreamOffset from,
                     StreamOffset to);

/// Runs the scan over `input` until the end of the data or a fatal
/// condition; writes the outputs and their announcements in input order.
RunEnd run_extraction(const InputFile* input, const std::string& input_path,
                      const ScanSettings& settings);

/// Runs the whole tool on its command line (argument 0 may be missing when
/// `argc` is 0): banner, checks, the scan loop and the closing message.
/// Returns the process's exit status.
int run_command_line(int argc, char** argv);

#endif  // SMFCARVE_DRIVER_H_
