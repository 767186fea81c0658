/*
 * Shares a first-in, first-out queue of jobs between the calling thread and helper threads. One
 * mutex guards the queue, the count of running jobs and the first failure, while jobs themselves
 * run unlocked so that they can push more. Workers sleep on one condition variable until a job
 * arrives or ends, and run() joins its helpers before it rethrows a failure.
 */
#include "platform/work_queue.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace velk::platform {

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

void WorkQueue::push(Job job) {
  {
    MutexLock lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_one();
}

void WorkQueue::work(size_t worker) {
  for (;;) {
    Job job;
    {
      MutexLock lock(mutex_);
      // A running job may still add jobs: wait for it rather than leave.
      while (jobs_.empty() && running_ > 0 && !failure_) lock.wait(changed_);
      if (jobs_.empty() || failure_) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Counted under the same lock as the pop; otherwise another worker could see an empty queue
      // with nothing running and leave too early.
      ++running_;
    }
    std::exception_ptr thrown;
    try {
      job(worker);
    } catch (...) {
      thrown = std::current_exception();
    }
    {
      MutexLock lock(mutex_);
      --running_;
      if (thrown && !failure_) failure_ = std::move(thrown);
    }
    changed_.notify_all();
  }
  // Whoever waits may be the last to learn that nothing is left.
  changed_.notify_all();
}

size_t WorkQueue::run(size_t workers) {
  {
    MutexLock lock(mutex_);
    if (jobs_.empty()) return 0;
  }
  std::vector<std::thread> threads;
  // With workers 0 the max gives 1 - 1 = 0; a bare 0 - 1 would wrap to a huge size.
  threads.reserve(std::max<size_t>(workers, 1) - 1);
  for (size_t worker = 1; worker < workers; ++worker) {
    try {
      threads.emplace_back([this, worker] { work(worker); });
    } catch (const std::system_error&) {
      break;  // out of threads: fewer workers, numbered without a gap
    }
  }
  work(0);
  for (std::thread& thread : threads) thread.join();
  std::exception_ptr failure;
  {
    MutexLock lock(mutex_);
    // After a failure, jobs may remain; clearing both members lets the queue be used again.
    jobs_.clear();
    std::swap(failure, failure_);
  }
  if (failure) std::rethrow_exception(failure);
  return threads.size() + 1;
}

}  // namespace velk::platform
