// Memory a stage is done with at the end of a run. Giving a block back
// interrupts every processor the run's threads ran on; a process that
// ends lets it all go at once. So a run that is the process's last gives
// nothing back, while one that may be followed by another try (with
// fewer threads, say) gives back all it took.
#ifndef SMFCARVE_PLATFORM_MEMORY_H_
#define SMFCARVE_PLATFORM_MEMORY_H_

/// What a stage does with its blocks when it closes.
enum class BlocksAtClose {
  GiveBack,    // free them: the process goes on
  LeaveToExit  // keep them to the end of the process, which follows
};

/// Frees `block` (from malloc; null: nothing), or, with LeaveToExit,
/// keeps it reachable to the end of the process, which lets it go. Safe
/// from any thread.
void close_block(void* block, BlocksAtClose at_close);

#endif  // SMFCARVE_PLATFORM_MEMORY_H_
