// Locks for the state threads share: std::mutex and
// std::condition_variable under names that carry clang's thread-safety
// attributes, so that a field GUARDED_BY a Mutex read or written without
// it, or a function that REQUIRES it called without it, fails the
// -Wthread-safety build. Other compilers see plain wrappers.
#ifndef SMFCARVE_PLATFORM_MUTEX_H_
#define SMFCARVE_PLATFORM_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define SMFCARVE_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define SMFCARVE_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) SMFCARVE_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY SMFCARVE_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) SMFCARVE_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) SMFCARVE_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) \
  SMFCARVE_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) SMFCARVE_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) SMFCARVE_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SMFCARVE_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS \
  SMFCARVE_THREAD_ATTRIBUTE(no_thread_safety_analysis)

/// A lock over the fields marked GUARDED_BY it.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  std::mutex& native() { return mutex_; }

 private:
  std::mutex mutex_;
};

/// Holds `mutex` from its construction to the end of its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) ACQUIRE(mutex) : mutex_(mutex) {
    mutex_->lock();
  }
  ~MutexLock() RELEASE() { mutex_->unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* mutex_;
};

/// A condition waited for under a Mutex.
class CondVar {
 public:
  /// Releases `mutex` (held), waits for a notification or a spurious
  /// wake-up, and takes it again.
  void wait(Mutex* mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex->native(), std::adopt_lock);
    condition_.wait(lock);
    lock.release();
  }
  /// As wait, for at most `timeout`; returns false when it ran out.
  template <class Rep, class Period>
  bool wait_for(Mutex* mutex, std::chrono::duration<Rep, Period> timeout)
      REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex->native(), std::adopt_lock);
    const bool woken =
        condition_.wait_for(lock, timeout) == std::cv_status::no_timeout;
    lock.release();
    return woken;
  }
  void notify_one() { condition_.notify_one(); }
  void notify_all() { condition_.notify_all(); }

 private:
  std::condition_variable condition_;
};

#endif  // SMFCARVE_PLATFORM_MUTEX_H_
