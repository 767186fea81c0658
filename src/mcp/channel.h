// A channel: the server run over a stream of lines, with the caller's thread
// reading and one worker thread answering. Requests are answered one at a
// time in the order they came; reading goes on meanwhile, so that:
//   - notifications/cancelled stops a request that is waiting (it is dropped)
//     or running (its statement is interrupted), and no response is written
//     for it;
//   - ping is answered at once while a tool call runs and nothing else
//     waits, so a ping overtakes at most the answer of the call before it;
//   - while nothing waits after a tool call, the worker readies the
//     connection for the next one (Server::useIdleTime); the next request to
//     arrive, or the end of input, interrupts that at once, and after a
//     request that is no tool call (a ping) the work starts again.
//
// The threads share one record, under one mutex: the queue, whether the
// input ended, and the job the worker is doing (a request, or the work of a
// pause). The job record alone sets and clears the connection's interrupt:
// the reading thread asks it to stop, it interrupts the connection once
// that is known, and the worker, which created it, destroys it when the job
// is over, clearing the interrupt with nobody left to set it. Everything
// else of the worker (the server, what it still has to ready) is its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "mcp/message.h"
#include "mcp/server.h"
#include "platform/mutex.h"

namespace velk::mcp {

// Points in the worker's life a test can wait for instead of sleeping.
// Called on the worker thread, with no lock held; any may be empty.
struct ChannelHooks {
  // A request (or batch, or notification) is about to be answered.
  std::function<void(const Incoming&)> started;
  // The work of a pause begins; then ends, `done` false when it was cut short.
  std::function<void()> idleStarted;
  std::function<void(bool done)> idleFinished;
};

class Channel {
 public:
  using WriteFn = std::function<bool(std::string_view)>;  // false: output is gone
  using LogFn = std::function<void(const std::string&)>;

  // Starts the worker. `server` must outlive the channel, and is used by
  // the worker thread alone from here on.
  Channel(Server& server, WriteFn write, LogFn log, ChannelHooks hooks = {});
  // Finishes: answers what was received, then stops the worker.
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // One non-empty input line, from the reading thread. False once standard
  // output is gone: reading should stop.
  bool receive(std::string_view line) VELK_EXCLUDES(mutex_);
  // The same for a message already read (a line too long to hold, say).
  bool receive(Incoming in) VELK_EXCLUDES(mutex_);

  // Waits until everything received has been answered and stops the worker.
  // False when standard output went away on the way.
  bool finish() VELK_EXCLUDES(mutex_);

 private:
  // The worker's current job and what stopping it needs.
  class Job {
   public:
    // A request (id and method), a batch or notification (neither), or the
    // work of a pause (`idle`).
    Job(const json::Value& id, std::string method, bool idle) : id_(id), method_(std::move(method)), idle_(idle) {}
    // Clears the interrupt this job set: nobody can reach the connection
    // through it any more.
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // The connection the job is about to use; interrupted at once if the
    // job was stopped before.
    void uses(const db::Database& database);
    // Stops the job: its statement now if the connection is known, else as
    // soon as it is.
    void stop();

    const json::Value& id() const { return id_; }
    const std::string& method() const { return method_; }
    bool idle() const { return idle_; }
    bool stopped() const { return stopped_; }

   private:
    json::Value id_;
    std::string method_;
    bool idle_;
    bool stopped_ = false;
    const db::Database* database_ = nullptr;
  };

  void work() VELK_EXCLUDES(mutex_);
  // Acts on a cancellation.
  void cancel(const json::Value& params) VELK_REQUIRES(mutex_);
  // Uses the pause after a request until the next one comes. False when
  // that was cut short, so that the work is still to do.
  bool useIdleTime() VELK_EXCLUDES(mutex_);
  // Stops the work of a pause, if that is the job.
  void endIdleTime() VELK_REQUIRES(mutex_);
  void write(const Reply& reply, const json::Value& id);

  Server& server_;
  WriteFn write_;
  LogFn log_;
  ChannelHooks hooks_;

  platform::Mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Incoming> queue_ VELK_GUARDED_BY(mutex_);
  bool closing_ VELK_GUARDED_BY(mutex_) = false;
  std::optional<Job> job_ VELK_GUARDED_BY(mutex_);

  std::mutex writeMutex_;  // one line at a time from either thread
  std::atomic<bool> outputGone_{false};
  std::thread worker_;
};

}  // namespace velk::mcp
