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

TEST(WorkQueue, RunsEveryJobOnceAndAWorkerRunsOneAtATime) {
  struct Case {
    size_t workers, jobs, used;
  } cases[] = {{1, 5, 1}, {3, 40, 3}, {0, 3, 1}, {4, 0, 0}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> runs(c.jobs);
    std::vector<std::atomic<int>> busy(c.workers + 1);
    std::atomic<bool> overlapped{false};
    std::atomic<bool> strayWorker{false};
    WorkQueue queue;
    for (size_t i = 0; i < c.jobs; ++i) {
      queue.push([&, i](size_t worker) {
        if (worker >= std::max<size_t>(c.workers, 1)) {
          strayWorker = true;
          return;
        }
        // A worker number is never in two jobs at once: state kept per
        // worker needs no lock.
        if (busy[worker].exchange(1) != 0) overlapped = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        runs[i].fetch_add(1);
        busy[worker].store(0);
      });
    }
    EXPECT_EQ(queue.run(c.workers), c.used) << c.workers << " workers, " << c.jobs << " jobs";
    for (size_t i = 0; i < c.jobs; ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(strayWorker);
  }
}

TEST(WorkQueue, OneWorkerIsTheCallingThreadTakingJobsInOrder) {
  std::vector<int> order;
  const auto caller = std::this_thread::get_id();
  bool elsewhere = false;
  WorkQueue queue;
  for (int i = 0; i < 4; ++i) {
    queue.push([&, i](size_t) {
      order.push_back(i);
      elsewhere |= std::this_thread::get_id() != caller;
      // Added while running: after the jobs already queued.
      if (i == 1) queue.push([&](size_t) { order.push_back(10); });
    });
  }
  EXPECT_EQ(queue.run(1), 1u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 10}));
  EXPECT_FALSE(elsewhere);
}

TEST(WorkQueue, WorkersWaitForJobsARunningJobMayAdd) {
  // Three workers, one job to begin with: the others wait for what it adds
  // rather than leave. Two of the added jobs meet: each waits (a while at
  // most) for another to run beside it, which only a second worker can do.
  WorkQueue queue;
  std::atomic<int> started{0};
  std::atomic<bool> alone{false};
  std::atomic<int> ran{0};
  queue.push([&](size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 4; ++i) {
      queue.push([&, i](size_t) {
        if (i < 2) {
          started.fetch_add(1);
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (started.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
          if (started.load() < 2) alone = true;
        }
        ran.fetch_add(1);
      });
    }
  });
  EXPECT_EQ(queue.run(3), 3u);
  EXPECT_EQ(ran.load(), 4);
  EXPECT_FALSE(alone);
}

TEST(WorkQueue, AFailingJobStopsTheRestAndIsThrownOnceAllHaveStopped) {
  // One worker: the jobs after the failing one never start.
  std::vector<int> ran;
  WorkQueue queue;
  for (int i = 0; i < 6; ++i) {
    queue.push([&, i](size_t) {
      ran.push_back(i);
      if (i == 2) throw std::runtime_error("job 2");
    });
  }
  EXPECT_THROW(queue.run(1), std::runtime_error);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  // Nothing is left over for a later run.
  EXPECT_EQ(queue.run(1), 0u);

  // Several: the first failure comes back, after every running job ended.
  std::atomic<int> running{0};
  int runningAtReturn = -1;
  for (int i = 0; i < 30; ++i) {
    queue.push([&, i](size_t) {
      running.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      running.fetch_sub(1);
      if (i == 0) throw std::runtime_error("first");
    });
  }
  try {
    queue.run(3);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    runningAtReturn = running.load();
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(runningAtReturn, 0);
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
