// Copying one extent of the input into an output: from the mapping, in
// the kernel, or through a buffer, and letting go of the pages it brought
// in.
#ifndef SMFCARVE_OUTPUT_EXTENT_COPY_H_
#define SMFCARVE_OUTPUT_EXTENT_COPY_H_

#include <cstddef>

#include "base/offsets.h"
#include "input/input_file.h"
#include "output/run_end.h"

/// Size of the buffer an extent is copied through where the kernel cannot
/// copy it and it is not copied from the mapping: large blocks keep the
/// write calls few when a dump holds thousands of files.
const size_t kCopyBufferSize = 256 * 1024;

/// Copies input bytes [start, end) to `output_fd` at its position: from
/// the mapping of a mapped input, otherwise inside the kernel where it
/// can, otherwise through `buffer` (`buffer_size` bytes), letting go of
/// the mapped pages as it goes. Returns Complete on success,
/// CannotReadInput when the input came up short, failed or was changed
/// since it was opened (its bytes may not be those the scan saw),
/// CannotWriteOutput when a write failed (errno says why). Sets
/// `*copied_to` to the input offset the output holds the bytes up to, its
/// position: a failed copy may go on from there.
RunEnd copy_extent(const InputFile* input, int output_fd, unsigned char* buffer,
                   size_t buffer_size, StreamOffset start, StreamOffset end,
                   StreamOffset* copied_to);

/// Lets go of the mapped pages that writing input bytes [from, to) may have
/// brought in (input_file_release).
inline void release_written(const InputFile* input, StreamOffset from,
                            StreamOffset to) {
  input_file_release(input, from, to);
}

#endif  // SMFCARVE_OUTPUT_EXTENT_COPY_H_
