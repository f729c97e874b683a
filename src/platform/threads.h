// The run's own threads (the writer, the copy and the indexing threads):
// posix/threads.cpp or windows/threads.cpp, chosen by the build.
//
// On POSIX the stacks of a set are taken in one mapping before any thread
// starts: starting a thread then maps nothing, which would wait for the
// threads mapping input pages, and ending one releases nothing, which
// would interrupt every processor the run's threads are on. A start the
// system refuses (a process limit, say) is a value, not the end of the
// run.
#ifndef SMFCARVE_PLATFORM_THREADS_H_
#define SMFCARVE_PLATFORM_THREADS_H_

#include "platform/memory.h"

/// What each thread of a set runs: body(context, index), index from 0.
typedef void (*ThreadBody)(void* context, unsigned index);

struct ThreadSet;

/// Starts up to `count` >= 1 threads, thread i running body(context, i),
/// each on a stack of its own below a guard page. Sets *started to how
/// many run: the first *started of them, fewer than `count` when the
/// system refused the next one. Returns the set, which thread_set_join
/// ends; null (and *started 0) when not even the stacks could be had.
ThreadSet* thread_set_start(unsigned count, ThreadBody body, void* context,
                            unsigned* started);

/// Waits for every started thread of `set` (which may be null) to return,
/// then releases the set and its stacks.
void thread_set_join(ThreadSet* set,
                     BlocksAtClose stacks = BlocksAtClose::GiveBack);

#endif  // SMFCARVE_PLATFORM_THREADS_H_
