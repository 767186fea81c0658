// A mutex the compiler can reason about. Clang's thread-safety analysis
// (-Wthread-safety) checks that a member marked VELK_GUARDED_BY(m) is only
// touched with m held, and that a function marked VELK_REQUIRES(m) is only
// called so; other compilers see plain code. std::mutex carries no such
// marks in every standard library, hence this thin wrapper.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VELK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VELK_THREAD_ANNOTATION(x)
#endif

#define VELK_CAPABILITY(name) VELK_THREAD_ANNOTATION(capability(name))
#define VELK_SCOPED_CAPABILITY VELK_THREAD_ANNOTATION(scoped_lockable)
#define VELK_GUARDED_BY(m) VELK_THREAD_ANNOTATION(guarded_by(m))
#define VELK_PT_GUARDED_BY(m) VELK_THREAD_ANNOTATION(pt_guarded_by(m))
#define VELK_REQUIRES(...) VELK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VELK_EXCLUDES(...) VELK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VELK_ACQUIRE(...) VELK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VELK_RELEASE(...) VELK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace velk::platform {

class VELK_CAPABILITY("mutex") Mutex {
 public:
  void lock() VELK_ACQUIRE() { mutex_.lock(); }
  void unlock() VELK_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for its scope.
class VELK_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) VELK_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() VELK_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets the mutex go until `condition` is notified (or wakes spuriously),
  // and holds it again on return. Callers loop on their own condition, in
  // the scope that holds the lock, so that the analysis sees it checked
  // under the lock (a predicate lambda would be analysed on its own).
  void wait(std::condition_variable_any& condition) { condition.wait(mutex_); }

 private:
  Mutex& mutex_;
};

}  // namespace velk::platform
