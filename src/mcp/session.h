// A session: the server run over a stream of lines, with the caller's thread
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
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "mcp/message.h"
#include "mcp/server.h"

namespace velk::mcp {

class Session {
 public:
  using WriteFn = std::function<bool(std::string_view)>;  // false: output is gone
  using LogFn = std::function<void(const std::string&)>;

  // Starts the worker. `server` must outlive the session.
  Session(Server& server, WriteFn write, LogFn log);
  // Finishes: answers what was received, then stops the worker.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One non-empty input line, from the reading thread. False once standard
  // output is gone: reading should stop.
  bool receive(std::string_view line);

  // Waits until everything received has been answered and stops the worker.
  // False when standard output went away on the way.
  bool finish();

 private:
  void work();
  // Acts on a cancellation; the lock is held.
  void cancelLocked(const json::Value& params);
  // Uses the pause after a request until the next one comes. False when
  // that was cut short, so that the work is still to do.
  bool useIdleTime();
  // Stops the work of a pause, if any; the lock is held.
  void endIdleTimeLocked();
  void write(const Reply& reply);

  Server& server_;
  WriteFn write_;
  LogFn log_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Incoming> queue_;
  bool closing_ = false;
  // The request the worker answers now, with what a cancellation needs.
  std::optional<json::Value> runningId_;
  std::string runningMethod_;
  bool runningCancelled_ = false;
  const db::Database* runningDatabase_ = nullptr;
  // True while the worker uses a pause (runningDatabase_ is then the
  // connection it works on, once known).
  bool idle_ = false;
  // The worker's own: a tool call was answered and the connection is not
  // yet readied for the next.
  bool readyNext_ = false;

  std::mutex writeMutex_;  // one line at a time from either thread
  std::atomic<bool> outputGone_{false};
  std::thread worker_;
};

}  // namespace velk::mcp
