// Copying one extent of the input into an output.
#include "output/extent_copy.h"

#include <errno.h>

#include "platform/file.h"
#include "platform/output_files.h"

// Bytes written from the mapping per call.
static const size_t kMappedWriteSize = 1024 * 1024;

// Writes input bytes [start, end) from the mapping of the input. A page
// that cannot be had because the input shrank makes the write fail with
// EFAULT, which tells a failed input from a failed output; bytes cut off
// within the last page the file still has read as zeros, and a file cut
// and grown back reads as zeros where it was cut: copy_extent asks whether
// the file changed once they are written.
static RunEnd copy_mapped_extent(const InputFile* input, int output_fd,
                                 StreamOffset start, StreamOffset end,
                                 StreamOffset* copied_to) {
  StreamOffset& at = *copied_to;
  at = start;
  while (at < end) {
    size_t want = end - at < static_cast<StreamOffset>(kMappedWriteSize)
                      ? static_cast<size_t>(end - at)
                      : kMappedWriteSize;
    int64_t put = file_write_some(output_fd, input->map + at, want);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EFAULT) return RunEnd::CannotReadInput;
    if (put <= 0) return RunEnd::CannotWriteOutput;
    at += put;
    // Within a large extent, let go of what was written in batches.
    if (end - at >= kMappedReleaseBatch) {
      input_file_release_behind(input, &start, at);
    }
  }
  return RunEnd::Complete;
}

// Copies [start, end) as copy_extent does, bar the check that the input
// is unchanged.
static RunEnd copy_bytes(const InputFile* input, int output_fd,
                         unsigned char* buffer, size_t buffer_size,
                         StreamOffset start, StreamOffset end,
                         StreamOffset* copied_to) {
  if (input->map) {
    return copy_mapped_extent(input, output_fd, start, end, copied_to);
  }
  StreamOffset& at = *copied_to;
  at = start;
  bool use_copy_range = true;
  while (at < end) {
    StreamOffset remaining = end - at;
    if (use_copy_range) {
      // Let the kernel copy the bytes, page cache to page cache. Any
      // trouble, and the plain copy below takes over.
      int64_t copied = file_copy_range(input->fd, at, output_fd,
                                       static_cast<size_t>(remaining));
      if (copied > 0) {
        at += copied;
        continue;
      }
      use_copy_range = false;
    }
    // The extent was seen whole during the scan: coming up short now
    // means the input failed or shrank.
    size_t take = remaining < static_cast<StreamOffset>(buffer_size)
                      ? static_cast<size_t>(remaining)
                      : buffer_size;
    if (input_file_read_at(input, at, buffer, take) !=
        static_cast<int64_t>(take)) {
      return RunEnd::CannotReadInput;
    }
    size_t written = 0;
    bool whole = file_write_fully(output_fd, buffer, take, &written);
    at += static_cast<StreamOffset>(written);
    if (!whole) return RunEnd::CannotWriteOutput;
  }
  return RunEnd::Complete;
}

RunEnd copy_extent(const InputFile* input, int output_fd, unsigned char* buffer,
                   size_t buffer_size, StreamOffset start, StreamOffset end,
                   StreamOffset* copied_to) {
  RunEnd copied =
      copy_bytes(input, output_fd, buffer, buffer_size, start, end, copied_to);
  // Bytes copied from a file changed under the run (cut and grown back,
  // written over) may not be those the scan accepted.
  if (copied == RunEnd::Complete && !input_file_unchanged(input)) {
    return RunEnd::CannotReadInput;
  }
  return copied;
}
