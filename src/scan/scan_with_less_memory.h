// A program's scan tried again with less memory where the first try found
// too little: under a limit on the address space, threads' stacks and
// slots may leave no room for what the scan needs itself, and the input's
// mapping, which takes as much as the input, none for the scan's buffers.
// Both programs fall back the same way, before they told anything.
#ifndef SMFCARVE_SCAN_SCAN_WITH_LESS_MEMORY_H_
#define SMFCARVE_SCAN_SCAN_WITH_LESS_MEMORY_H_

#include "input/input_file.h"
#include "scan/scan.h"

/// One try of a program's run over its input with the scan's `options`;
/// `alone`: the program starts no threads of its own for it either.
/// Returns true when the try ran out of memory and told nothing.
typedef bool (*ScanAttempt)(void* context, const ScanOptions& options,
                            bool alone);

/// Runs `attempt` with `options`. Where it runs out of memory, tries again
/// on the calling thread alone (unless `options` and `program_threads`,
/// whether the program starts threads of its own, already start none),
/// and then, where `input` is mapped, with the mapping let go and the
/// input read instead. Returns true when the last try ran out of memory
/// too.
bool scan_with_less_memory(InputFile* input, const ScanOptions& options,
                           bool program_threads, ScanAttempt attempt,
                           void* context);

#endif  // SMFCARVE_SCAN_SCAN_WITH_LESS_MEMORY_H_
