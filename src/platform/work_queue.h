// Independent jobs run on a few threads, the calling thread among them. The
// one place outside the server where threads are started: the report
// spreads its tool calls over several database connections with it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>

#include "platform/mutex.h"

namespace velk::platform {

// The cores this process may run on: those of its CPU affinity where the
// system says (Linux; taskset and container pinning narrow it), else the
// machine's; at least 1.
size_t usableCores();

// Jobs taken first in, first out by a few workers. Worker 0 is the thread
// that calls run(); workers 1, 2, ... are threads started for it. A worker
// runs one job at a time, so a job may use what is kept per worker number
// (a database connection, say) without locking; anything the jobs share is
// theirs to guard.
class WorkQueue {
 public:
  using Job = std::function<void(size_t worker)>;

  // Adds a job; from any thread, a running job's included: it runs in the
  // same run().
  void push(Job job) VELK_EXCLUDES(mutex_);

  // Runs the jobs on up to `workers` workers (at least 1) and returns once
  // there is none left and none running that could add more, with the
  // number of workers that took part (0 when there was no job). A thread
  // that cannot be started is done without: the jobs all run even where no
  // thread can be made, on the calling thread alone. When a job throws, the
  // jobs not yet started are dropped and the first exception is thrown
  // again once every worker has stopped.
  size_t run(size_t workers) VELK_EXCLUDES(mutex_);

 private:
  void work(size_t worker) VELK_EXCLUDES(mutex_);

  Mutex mutex_;
  std::condition_variable_any changed_;  // a job was added or ended
  std::deque<Job> jobs_ VELK_GUARDED_BY(mutex_);
  size_t running_ VELK_GUARDED_BY(mutex_) = 0;
  std::exception_ptr failure_ VELK_GUARDED_BY(mutex_);
};

}  // namespace velk::platform
