// The driver: start-up, the scan loop and the numbered outputs.
#include "driver.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "candidate.h"
#include "common.h"
#include "file_io.h"
#include "input_stream.h"
#include "output_name.h"
#include "progress.h"

static const char kNotice[] =
    "- copies every Standard MIDI File found inside a file to its own file";

int open_numbered_output(const std::string& input_path, uint64_t file_number,
                         const FileIdentity& input_identity,
                         std::string* name) {
  *name = output_name(input_path, file_number);
  return file_open_write(name->c_str(), input_identity);
}

RunEnd copy_extent(InputStream* input, int output_fd, unsigned char* buffer,
                   size_t buffer_size, StreamOffset start, StreamOffset end) {
  StreamOffset at = start;
  bool use_copy_range = true;
  while (at < end) {
    StreamOffset remaining = end - at;
    const unsigned char* bytes = nullptr;
    size_t take = input_held(input, at, &bytes);
    if (take == 0 && use_copy_range) {
      // Bytes the scan has passed: let the kernel copy them, page cache to
      // page cache. Any trouble, and the plain copy below takes over.
      int64_t copied = file_copy_range(input->fd, at, output_fd,
                                       static_cast<size_t>(remaining));
      if (copied > 0) {
        at += copied;
        continue;
      }
      use_copy_range = false;
    }
    if (take == 0) {
      // The extent was seen whole during the scan: coming up short now
      // means the input failed or shrank.
      take = remaining < static_cast<StreamOffset>(buffer_size)
                 ? static_cast<size_t>(remaining)
                 : buffer_size;
      if (input_read_at(input, at, buffer, take) != take) {
        return RunEnd::CannotReadInput;
      }
      bytes = buffer;
    } else if (static_cast<StreamOffset>(take) > remaining) {
      take = static_cast<size_t>(remaining);
    }
    if (!file_write_fully(output_fd, bytes, take)) {
      return RunEnd::CannotWriteOutput;
    }
    at += static_cast<StreamOffset>(take);
  }
  if (!input_seek(input, end)) return RunEnd::CannotReadInput;
  return RunEnd::EndOfFile;
}

RunEnd run_extraction(InputStream* input, const std::string& input_path,
                      unsigned char* buffer, size_t buffer_size) {
  uint64_t file_number = 0;
  while (true) {
    CandidateOutcome outcome = evaluate_candidate(input, buffer);
    progress_advance(static_cast<uint64_t>(input->position), file_number);
    if (outcome.kind == CandidateKind::EndOfData) {
      return input_failed(input) ? RunEnd::CannotReadInput : RunEnd::EndOfFile;
    }
    if (outcome.kind == CandidateKind::Rejected) continue;

    std::string name;
    int output_fd =
        open_numbered_output(input_path, file_number, input->identity, &name);
    if (output_fd < 0) return RunEnd::CannotOpenOutput;
    char announcement[64];
    snprintf(announcement, sizeof announcement,
             "now output #%" PRIu64 " SMF.\n", file_number);
    progress_message(announcement);
    RunEnd copied = copy_extent(input, output_fd, buffer, buffer_size,
                                outcome.start, outcome.end);
    bool closed = file_close(output_fd);
    if (copied == RunEnd::EndOfFile && !closed) {
      copied = RunEnd::CannotWriteOutput;
    }
    if (copied != RunEnd::EndOfFile) {
      // Never leave a truncated copy that looks like a recovered file.
      file_remove(name.c_str());
      return copied;
    }
    ++file_number;
  }
}

static int print_usage(const std::string& program_name) {
  progress_message("usage : " + program_name + " [input file name]\n");
  return 1;
}

static int fail(const char* message) {
  progress_end();
  progress_message(message);
  return 1;
}

int run_command_line(int argc, char** argv) {
  // Before the banner: a closed standard error loses messages, not the run.
  ignore_broken_pipes();
  std::string program_name = base_name(argc > 0 && argv[0] ? argv[0] : "");
  progress_message(program_name + " " + kNotice + "\n");
  if (argc != 2) return print_usage(program_name);

  unsigned char* buffer = static_cast<unsigned char*>(malloc(kCopyBufferSize));
  if (!buffer) return fail("cannot allocate memory.\n");

  std::string input_path = argv[1];
  InputStream input;
  InputOpenResult opened =
      input_open(&input, input_path.c_str(), kDefaultWindowSize);
  if (opened != InputOpenResult::Opened) free(buffer);
  switch (opened) {
    case InputOpenResult::Opened:
      break;
    case InputOpenResult::CannotOpen:
      return print_usage(program_name);
    case InputOpenResult::NotReadable:
      return fail("cannot read input file.\n");
    case InputOpenResult::NoMemory:
      return fail("cannot allocate memory.\n");
  }

  progress_begin(file_size(input.fd));
  RunEnd end = run_extraction(&input, input_path, buffer, kCopyBufferSize);
  free(buffer);
  input_close(&input);
  switch (end) {
    case RunEnd::EndOfFile:
      progress_end();
      progress_message("end of file.\n");
      return 0;
    case RunEnd::CannotOpenOutput:
      return fail("cannot open file for output.\n");
    case RunEnd::CannotWriteOutput:
      return fail("cannot write file for output.\n");
    case RunEnd::CannotReadInput:
      return fail("cannot read input file.\n");
  }
  return 1;
}
