// One output of the writer: beginning it under its name, filling it ahead
// of its turn, and writing it in its turn; with what every output of an
// input is written with. The writer, on its own thread or not, calls
// these; they call nothing of the writer's.
#ifndef SMFCARVE_OUTPUT_OUTPUT_JOB_H_
#define SMFCARVE_OUTPUT_OUTPUT_JOB_H_

#include <cstdint>
#include <string>

#include "base/offsets.h"
#include "input/input_file.h"
#include "output/publish.h"
#include "output/run_end.h"
#include "output/writer_events.h"

/// What the outputs of one input are written with. `input`, `input_path`
/// and `stem` are set once and read by any thread; the rest belongs to
/// the thread that writes the outputs in their turn.
struct OutputSequence {
  const InputFile* input;
  std::string input_path;  // as the user gave it
  std::string stem;        // of every output's name
  unsigned char* buffer;   // kCopyBufferSize bytes, for the output in turn
  uint64_t file_number;    // the next output's number
  StreamOffset kept_from;  // mapped bytes written from here are still held
  WriterEvents events;
};

/// One output: its place in the input and its number, and, once it has
/// begun (ahead of its turn or in it), how far its copy got.
struct OutputJob {
  StreamOffset start;
  StreamOffset end;
  uint64_t number;
  bool began;  // `output` is open
  OutputFile output;
  RunEnd copied;           // Complete: `output` holds the whole extent
  StreamOffset copied_to;  // `output` holds the bytes up to here
  bool in_turn_only;  // the room to fill it ahead was not known to be there
};

/// Sets up `job` for output `number`, input bytes [start, end), not begun;
/// `in_turn_only` keeps it from being filled ahead.
void output_job_init(OutputJob* job, StreamOffset start, StreamOffset end,
                     uint64_t number, bool in_turn_only);

/// Begins the output of `job` under its name (see output_begin), refused
/// too where that name reaches the input only by its case. Reads only what
/// `outputs` sets once.
bool output_job_begin(const OutputSequence* outputs, OutputJob* job);

/// Begins `job` and copies its whole extent through `buffer`
/// (kCopyBufferSize bytes), under no name yet, ahead of its turn; how it
/// went stays in `job` for its turn. Reads only what `outputs` sets once.
void output_job_fill_ahead(const OutputSequence* outputs, OutputJob* job,
                           unsigned char* buffer);

/// Writes `job` in its turn, taking over what was done ahead, trying a
/// step that failed for want of room again once `room` (which may be
/// null) gave some back; announces it once it has begun and, complete,
/// counts it in `outputs->file_number`. Returns its end.
RunEnd output_job_write_in_turn(OutputSequence* outputs, OutputJob* job,
                                const RoomMaker* room);

/// After an output written in its turn up to input offset `written_to`:
/// returns true, with *from set, when the mapped input [*from, written_to)
/// the outputs were written from is due to be let go of, in batches as
/// the scan's are; it then counts as let go of.
bool output_job_release_due(OutputSequence* outputs, StreamOffset written_to,
                            StreamOffset* from);

#endif  // SMFCARVE_OUTPUT_OUTPUT_JOB_H_
