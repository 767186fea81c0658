#include "mcp/session.h"

#include "mcp/modern.h"
#include "platform/json_io.h"

namespace velk::mcp {

using json::Value;

namespace {

// Request ids are strings or numbers; 1 and 1.0 are the same id, "1" is not.
bool sameId(const Value& a, const Value& b) {
  if (a.isString() || b.isString()) return a.isString() && b.isString() && a.asString() == b.asString();
  const auto number = [](const Value& v) { return v.isInteger() ? static_cast<double>(v.asInteger()) : v.asReal(); };
  const bool aNumber = a.isInteger() || a.isReal();
  const bool bNumber = b.isInteger() || b.isReal();
  if (!aNumber || !bNumber) return false;
  if (a.isInteger() && b.isInteger()) return a.asInteger() == b.asInteger();
  return number(a) == number(b);
}

std::string idText(const Value& id) {
  return json::write(id, json::WriteOptions{.pretty = false, .escapeSlashes = false}).value_or("?");
}

}  // namespace

Session::Session(Server& server, WriteFn write, LogFn log)
    : server_(server), write_(std::move(write)), log_(std::move(log)), worker_([this] { work(); }) {}

Session::~Session() { finish(); }

bool Session::receive(std::string_view line) {
  if (outputGone_) return false;
  Incoming in = readLine(line);
  std::unique_lock<std::mutex> lock(mutex_);
  if (in.kind == Incoming::Kind::Notification) {
    // Other notifications ask for nothing this server does.
    if (in.method == "notifications/cancelled") {
      const Value* params = in.message.find("params");
      if (params != nullptr && params->isObject()) cancelLocked(*params);
    }
    return !outputGone_;
  }
  // A ping that would wait only for a running tool call is answered at once;
  // with other requests waiting it takes its turn, so that answers keep the
  // order of the requests.
  if (in.kind == Incoming::Kind::Request && in.method == "ping" && runningMethod_ == "tools/call" && queue_.empty() &&
      !isModernRequest(in)) {
    lock.unlock();
    write(Reply{resultResponse(in.id, Value(json::Object{})), {}});
    return !outputGone_;
  }
  queue_.push_back(std::move(in));
  endIdleTimeLocked();
  lock.unlock();
  wake_.notify_one();
  return !outputGone_;
}

void Session::endIdleTimeLocked() {
  if (idle_ && runningDatabase_ != nullptr) runningDatabase_->interrupt();
}

bool Session::useIdleTime() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_ || !queue_.empty() || outputGone_) return false;
    idle_ = true;
  }
  const bool done = server_.useIdleTime([this](const db::Database& database) {
    std::lock_guard<std::mutex> lock(mutex_);
    runningDatabase_ = &database;
    // A request that came before the connection was known stops it now.
    if (closing_ || !queue_.empty()) database.interrupt();
  });
  const db::Database* database = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_ = false;
    database = runningDatabase_;
    runningDatabase_ = nullptr;
  }
  if (database != nullptr) database->clearInterrupt();
  return done;
}

void Session::cancelLocked(const Value& params) {
  const Value* id = params.find("requestId");
  if (id == nullptr) return;
  const Value* reasonValue = params.find("reason");
  const std::string reason = reasonValue && reasonValue->isString() ? ": " + reasonValue->asString() : "";
  if (server_.subscriptions().cancel(*id)) {
    log_("Ended subscription " + idText(*id) + reason);
    return;
  }
  // The initialize request cannot be cancelled.
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->kind == Incoming::Kind::Request && sameId(it->id, *id) && it->method != "initialize") {
      queue_.erase(it);
      log_("Cancelled request " + idText(*id) + " before it started" + reason);
      return;
    }
  }
  if (runningId_ && sameId(*runningId_, *id) && runningMethod_ != "initialize" && !runningCancelled_) {
    runningCancelled_ = true;
    if (runningDatabase_ != nullptr) runningDatabase_->interrupt();
    log_("Cancelled request " + idText(*id) + reason);
  }
  // Otherwise it is unknown or already answered: nothing to do.
}

void Session::work() {
  // Only a single request is cancellable: a batch never registers its
  // connection, so nothing can interrupt it (or clear it) from outside.
  const Server::DatabaseWatch watch = [this](const db::Database& database) {
    std::lock_guard<std::mutex> lock(mutex_);
    runningDatabase_ = &database;
    if (runningCancelled_) database.interrupt();
  };
  for (;;) {
    Incoming in;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      in = std::move(queue_.front());
      queue_.pop_front();
      if (in.kind == Incoming::Kind::Request) {
        runningId_ = in.id;
        runningMethod_ = in.method;
      }
    }
    std::optional<Reply> reply;
    if (!outputGone_) reply = server_.answer(in, in.kind == Incoming::Kind::Request ? watch : Server::DatabaseWatch());
    bool cancelled = false;
    const db::Database* database = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled = runningCancelled_;
      database = runningDatabase_;
      runningId_.reset();
      runningMethod_.clear();
      runningCancelled_ = false;
      runningDatabase_ = nullptr;
    }
    // No cancellation can reach the connection any more: let it work again.
    if (database != nullptr) database->clearInterrupt();
    // A subscription cancelled while it was being opened stays closed.
    if (cancelled && in.kind == Incoming::Kind::Request) server_.subscriptions().cancel(in.id);
    if (reply && !cancelled) write(*reply);
    // After a tool call another usually follows. Pings and lists, which a
    // client may send on a timer, start no new work, but let work they
    // interrupted go on.
    if (in.kind == Incoming::Kind::Request && in.method == "tools/call") readyNext_ = true;
    if (readyNext_) readyNext_ = !useIdleTime();
  }
}

void Session::write(const Reply& reply) {
  std::optional<std::string> text = serializeReply(reply);
  if (!text) {
    log_("Failed to serialize response: a number is not finite");
    return;
  }
  std::lock_guard<std::mutex> lock(writeMutex_);
  if (outputGone_) return;
  if (!(write_(*text) && write_("\n"))) outputGone_ = true;
}

bool Session::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    endIdleTimeLocked();
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  // Subscriptions still open end with their response, so that the client
  // tells a clean end from a broken pipe.
  for (Value& closing : server_.subscriptions().closeAll(server_.modernServerInfo())) {
    write(Reply{std::move(closing), {}});
  }
  return !outputGone_;
}

}  // namespace velk::mcp
