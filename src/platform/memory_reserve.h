// The address space held back for when allocations fail, and how the
// process ends when even that is spent.
#ifndef SMFCARVE_PLATFORM_MEMORY_RESERVE_H_
#define SMFCARVE_PLATFORM_MEMORY_RESERVE_H_

/// Sets aside some address space for the run's small allocations (names,
/// messages, queues) and makes `operator new` give it back the first time
/// one fails, so that a run whose buffers just fit under a limit (ulimit
/// -v) still has room for them. An allocation that fails after that calls
/// `last_words` once (it may allocate: a failure in it ends the process at
/// once) and ends the process with status 1, never by an exception, which
/// no part of a run catches.
void hold_memory_reserve(void (*last_words)());

#endif  // SMFCARVE_PLATFORM_MEMORY_RESERVE_H_
