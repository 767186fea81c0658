// A fixed list of independent jobs run on a few threads, the calling thread
// among them. The one place outside the server where threads are started:
// the report spreads its tool calls over several database connections with
// it.
#pragma once

#include <cstddef>
#include <functional>

namespace velk::platform {

// The cores this process may run on: those of its CPU affinity where the
// system says (Linux; taskset and container pinning narrow it), else the
// machine's; at least 1.
size_t usableCores();

// Runs job(worker, index) once for every index in [0, jobs) on up to
// `workers` workers: worker 0 is the calling thread, workers 1, 2, ... are
// threads started for the call. Indexes are handed out in increasing order
// as workers come free, so the jobs put first start first.
//
// A worker runs one job at a time, so a job may use what is kept per worker
// number (a database connection, say) without locking; anything the jobs
// share is theirs to guard. No more workers than jobs are started, and a
// thread that cannot be started is done without (the workers already
// running take its share): the jobs all run even where no thread can be
// made, on the calling thread alone.
//
// Returns when every job has run, with the number of workers that took part
// (0 for no jobs). When a job throws, the jobs not yet started are skipped
// and the first exception is thrown again once every worker has stopped.
size_t runJobs(size_t workers, size_t jobs, const std::function<void(size_t worker, size_t index)>& job);

}  // namespace velk::platform
