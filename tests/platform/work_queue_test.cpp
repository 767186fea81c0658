// Jobs spread over a few threads.
#include "platform/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace velk::platform {
namespace {

TEST(WorkQueue, RunsEveryJobOnceOnAtMostOneWorkerPerJob) {
  struct Case {
    size_t workers, jobs, used;
  } cases[] = {{1, 5, 1}, {3, 40, 3}, {4, 2, 2}, {0, 3, 1}, {8, 0, 0}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> runs(c.jobs);
    std::vector<std::atomic<int>> busy(c.workers + 1);
    std::atomic<bool> overlapped{false};
    std::atomic<size_t> highestWorker{0};
    const size_t used = runJobs(c.workers, c.jobs, [&](size_t worker, size_t index) {
      // A worker number is never in two jobs at once: state kept per
      // worker needs no lock.
      if (busy[worker].exchange(1) != 0) overlapped = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      runs[index].fetch_add(1);
      size_t seen = highestWorker.load();
      while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {
      }
      busy[worker].store(0);
    });
    EXPECT_EQ(used, c.used) << c.workers << " workers, " << c.jobs << " jobs";
    for (size_t i = 0; i < c.jobs; ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
    EXPECT_FALSE(overlapped);
    EXPECT_LT(highestWorker.load(), std::max<size_t>(used, 1));
  }
}

TEST(WorkQueue, OneWorkerIsTheCallingThreadTakingJobsInOrder) {
  std::vector<size_t> order;
  const auto caller = std::this_thread::get_id();
  bool elsewhere = false;
  runJobs(1, 6, [&](size_t, size_t index) {
    order.push_back(index);
    elsewhere |= std::this_thread::get_id() != caller;
  });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_FALSE(elsewhere);
}

TEST(WorkQueue, AFailingJobStopsTheRestAndIsThrownOnceAllHaveStopped) {
  // One worker: the jobs after the failing one never start.
  std::vector<size_t> ran;
  EXPECT_THROW(runJobs(1, 6,
                       [&](size_t, size_t index) {
                         ran.push_back(index);
                         if (index == 2) throw std::runtime_error("job 2");
                       }),
               std::runtime_error);
  EXPECT_EQ(ran, (std::vector<size_t>{0, 1, 2}));

  // Several: the first failure comes back, after every running job ended.
  std::atomic<int> running{0};
  std::atomic<int> runningAtReturn{-1};
  try {
    runJobs(3, 30, [&](size_t, size_t index) {
      running.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      running.fetch_sub(1);
      if (index == 0) throw std::runtime_error("first");
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    runningAtReturn = running.load();
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(runningAtReturn.load(), 0);
}

TEST(WorkQueue, UsableCoresFollowTheAffinity) {
  const size_t all = usableCores();
  EXPECT_GE(all, 1u);
#if defined(__linux__)
  // Pinned to one core (as taskset -c 0 does), one core is what there is.
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  EXPECT_EQ(usableCores(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
  EXPECT_EQ(usableCores(), all);
#endif
}

}  // namespace
}  // namespace velk::platform
