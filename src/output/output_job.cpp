// The steps of one output, the same whichever thread takes them.
#include "output/output_job.h"

#include <errno.h>

#include "output/extent_copy.h"
#include "output/name.h"
#include "platform/output_files.h"

void output_job_init(OutputJob* job, StreamOffset start, StreamOffset end,
                     uint64_t number, bool in_turn_only) {
  job->start = start;
  job->end = end;
  job->number = number;
  job->began = false;
  job->in_turn_only = in_turn_only;
}

bool output_job_begin(const OutputSequence* outputs, OutputJob* job) {
  const std::string name = output_name_for_stem(outputs->stem, job->number);
  // A case-blind file system reaches the input by the output's name
  // under another inode number, which the identity check cannot see.
  if (file_is_input_by_case(name.c_str(), outputs->input_path.c_str())) {
    errno = EEXIST;
    return false;
  }
  return output_begin(&job->output, name, outputs->input->identity);
}

void output_job_fill_ahead(const OutputSequence* outputs, OutputJob* job,
                           unsigned char* buffer) {
  job->began = output_job_begin(outputs, job);
  if (!job->began) return;
  job->copied =
      copy_extent(outputs->input, job->output.fd, buffer, kCopyBufferSize,
                  job->start, job->end, &job->copied_to);
}

// A step done ahead counts only where it succeeded: it ran beside the
// outputs before this one, which may have held room that is theirs no
// longer, so a failed one is done again now. The outcome is the one the
// output would have had written alone.
RunEnd output_job_write_in_turn(OutputSequence* outputs, OutputJob* job,
                                const RoomMaker* room) {
  if (!job->began) {
    job->began =
        retry_with_room(room, [&] { return output_job_begin(outputs, job); });
    if (!job->began) return RunEnd::CannotOpenOutput;
    job->copied = RunEnd::CannotWriteOutput;
    job->copied_to = job->start;
  }
  outputs->events.announce(outputs->events.context, job->number);
  // A copy stopped part way goes on from there; done ahead and failed, it
  // is done again now. Only a failed write is worth another try.
  auto copy = [&] {
    job->copied =
        copy_extent(outputs->input, job->output.fd, outputs->buffer,
                    kCopyBufferSize, job->copied_to, job->end, &job->copied_to);
    if (job->copied != RunEnd::CannotWriteOutput) errno = 0;
    return job->copied == RunEnd::Complete;
  };
  if (job->copied != RunEnd::Complete) retry_with_room(room, copy);
  if (job->copied != RunEnd::Complete) {
    // Never leave a truncated copy that looks like a recovered file.
    output_discard(&job->output);
    return job->copied;
  }
  if (!output_publish(&job->output, room)) return RunEnd::CannotWriteOutput;
  ++outputs->file_number;
  return RunEnd::Complete;
}

bool output_job_release_due(OutputSequence* outputs, StreamOffset written_to,
                            StreamOffset* from) {
  if (!outputs->input->map ||
      written_to - outputs->kept_from < kMappedReleaseBatch) {
    return false;
  }
  *from = outputs->kept_from;
  outputs->kept_from = written_to;
  return true;
}
