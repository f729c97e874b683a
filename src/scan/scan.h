// The scan as a library: every "MThd" candidate of an input evaluated in
// input order, each outcome told to an observer. smfcarve writes the
// accepted extents out; smfcarve-report lists every outcome.
//
// Open the input with input_file_open (input/input_file.h), then call
// scan_input.
#ifndef SMFCARVE_SCAN_SCAN_H_
#define SMFCARVE_SCAN_SCAN_H_

#include <cstddef>

#include "input/input_file.h"
#include "platform/memory.h"
#include "scan/outcome.h"

/// How the scan runs. None of it changes the outcomes or their order.
struct ScanOptions {
  size_t slice_size;    // bytes per slice of the input, 1 to 2^31 - 1
  unsigned threads;     // threads indexing slices ahead; 0: on demand
  bool work_out_ahead;  // the indexing threads also evaluate candidates
                        // (only taken up when rejections are not wanted)
  size_t slot_hits;     // hits a thread's slice holds at most; 0: a default
  bool impatient;       // see TagStreamSettings
};

/// Returns the scan's options for a process that may use `processors`
/// processors and keeps `others` of them busy with its own work.
ScanOptions default_scan_options(unsigned processors, unsigned others);

/// What a scan tells as it goes, all on the thread that called scan_input.
struct ScanObserver {
  void* context;
  /// An accepted candidate, its extent [start, end), in input order.
  void (*accepted)(void* context, StreamOffset start, StreamOffset end);
  /// A rejected candidate (kind Rejected, with start, at, reason and
  /// tracks_found; `at` is the input's end where that decided it), in
  /// input order among the accepted ones. Null: rejections are not wanted,
  /// and the scan skips over them as fast as it can.
  void (*rejected)(void* context, const CandidateOutcome& outcome);
  /// The scan has got to `position` in a further slice (about once per
  /// slice). May be null.
  void (*moved_on)(void* context, StreamOffset position);
  /// Asked before each further slice, possibly from another thread the
  /// scan reads on: true ends the scan there, as if the input ended. May
  /// be null.
  bool (*stop_asked)(void* context);
  /// The scan has read the input up to `position`: once per slice, also
  /// across long stretches without a header. May be null.
  void (*read_to)(void* context, StreamOffset position);
};

enum class ScanEnd { Complete, ReadFailed, NoMemory };

/// A part of an input: the candidates whose "MThd" begins in [start, end).
/// The outcomes of the ranges of any cut of an input, told one range after
/// the other in input order, are the outcomes of the whole input.
struct ScanRange {
  StreamOffset start;  // 0 or more
  StreamOffset end;    // -1: to the input's end
};

/// Evaluates every candidate of `input` (opened by input_file_open) from
/// offset 0 to its end, telling `observer` of each outcome. ReadFailed:
/// reading the input failed, and the outcomes told are those before the
/// failure; NoMemory: the scan's slices could not be had, and nothing was
/// told. `at_close` says what becomes of the scan's blocks once it ends
/// (NoMemory gives back whatever was had).
ScanEnd scan_input(const InputFile* input, const ScanOptions& options,
                   const ScanObserver& observer,
                   BlocksAtClose at_close = BlocksAtClose::GiveBack);

/// As scan_input, but tells only the outcomes of the candidates that a
/// scan of the whole input evaluates and whose "MThd" begins in `range`.
/// Reads from shortly before range.start (the last header there whose
/// evaluation no earlier candidate can skip) and past range.end only as
/// far as deciding its own candidates needs, ending once the next
/// candidate is known to begin at or past range.end. ReadFailed also where
/// reading before range.start failed.
ScanEnd scan_input_range(const InputFile* input, const ScanOptions& options,
                         const ScanRange& range, const ScanObserver& observer,
                         BlocksAtClose at_close = BlocksAtClose::GiveBack);

#endif  // SMFCARVE_SCAN_SCAN_H_
