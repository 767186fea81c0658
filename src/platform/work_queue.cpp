#include "platform/work_queue.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "platform/mutex.h"

namespace velk::platform {

namespace {

// The first exception a job threw, kept for the caller.
class FirstFailure {
 public:
  void keep(std::exception_ptr failure) {
    MutexLock lock(mutex_);
    if (!first_) first_ = std::move(failure);
  }
  std::exception_ptr get() {
    MutexLock lock(mutex_);
    return first_;
  }

 private:
  Mutex mutex_;
  std::exception_ptr first_ VELK_GUARDED_BY(mutex_);
};

}  // namespace

size_t usableCores() {
#if defined(__linux__)
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof(cores), &cores) == 0 && CPU_COUNT(&cores) > 0) {
    return static_cast<size_t>(CPU_COUNT(&cores));
  }
#endif
  return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

size_t runJobs(size_t workers, size_t jobs, const std::function<void(size_t worker, size_t index)>& job) {
  if (jobs == 0) return 0;
  workers = std::clamp<size_t>(workers, 1, jobs);
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  FirstFailure failure;
  const auto work = [&](size_t worker) {
    while (!stop.load(std::memory_order_relaxed)) {
      const size_t index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= jobs) return;
      try {
        job(worker, index);
      } catch (...) {
        failure.keep(std::current_exception());
        stop.store(true, std::memory_order_relaxed);
      }
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  for (size_t worker = 1; worker < workers; ++worker) {
    try {
      threads.emplace_back(work, worker);
    } catch (const std::system_error&) {
      break;  // out of threads: fewer workers, numbered without a gap
    }
  }
  work(0);
  for (std::thread& thread : threads) thread.join();
  if (std::exception_ptr first = failure.get()) std::rethrow_exception(first);
  return threads.size() + 1;
}

}  // namespace velk::platform
