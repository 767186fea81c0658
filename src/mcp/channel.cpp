#include "mcp/channel.h"

#include <new>

#include "mcp/modern.h"
#include "json/json_io.h"

namespace velk::mcp {

using json::Value;
using platform::MutexLock;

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

Channel::Job::~Job() {
  if (stopped_ && database_ != nullptr) database_->clearInterrupt();
}

void Channel::Job::uses(const db::Database& database) {
  // A batch names its connection once per element: the first one stays.
  if (database_ != nullptr && database_ != &database && stopped_) database_->clearInterrupt();
  database_ = &database;
  if (stopped_) database.interrupt();
}

void Channel::Job::stop() {
  stopped_ = true;
  if (database_ != nullptr) database_->interrupt();
}

Channel::Channel(Server& server, WriteFn write, LogFn log, ChannelHooks hooks)
    : server_(server),
      write_(std::move(write)),
      log_(std::move(log)),
      hooks_(std::move(hooks)),
      worker_([this] { work(); }) {}

Channel::~Channel() { finish(); }

bool Channel::receive(std::string_view line) {
  if (outputGone_) return false;
  return receive(readLine(line));
}

bool Channel::receive(Incoming in) {
  if (outputGone_) return false;
  if (in.kind == Incoming::Kind::Notification) {
    // Other notifications ask for nothing this server does.
    if (in.method == "notifications/cancelled") {
      const Value* params = in.message.find("params");
      MutexLock lock(mutex_);
      if (params != nullptr && params->isObject()) cancel(*params);
    }
    return !outputGone_;
  }
  bool pingNow = false;
  {
    MutexLock lock(mutex_);
    // A ping that would wait only for a running tool call is answered at
    // once; with other requests waiting it takes its turn, so that answers
    // keep the order of the requests.
    pingNow = in.kind == Incoming::Kind::Request && in.method == "ping" && job_ && !job_->idle() &&
              job_->method() == "tools/call" && queue_.empty() && !isModernRequest(in);
    if (!pingNow) {
      queue_.push_back(std::move(in));
      endIdleTime();
    }
  }
  if (pingNow) {
    write(Reply{resultResponse(in.id, Value(json::Object{})), {}, in.idText}, in.id);
  } else {
    wake_.notify_one();
  }
  return !outputGone_;
}

void Channel::endIdleTime() {
  if (job_ && job_->idle()) job_->stop();
}

bool Channel::useIdleTime() {
  {
    MutexLock lock(mutex_);
    if (closing_ || !queue_.empty() || outputGone_) return false;
    static const Value kNoId;
    job_.emplace(kNoId, std::string(), true);
  }
  if (hooks_.idleStarted) hooks_.idleStarted();
  const bool done = server_.useIdleTime([this](const db::Database& database) {
    MutexLock lock(mutex_);
    job_->uses(database);
  });
  {
    MutexLock lock(mutex_);
    job_.reset();
  }
  if (hooks_.idleFinished) hooks_.idleFinished(done);
  return done;
}

void Channel::cancel(const Value& params) {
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
  if (job_ && !job_->idle() && sameId(job_->id(), *id) && job_->method() != "initialize" && !job_->stopped()) {
    job_->stop();
    log_("Cancelled request " + idText(*id) + reason);
  }
  // Otherwise it is unknown or already answered: nothing to do.
}

void Channel::work() {
  // Only a single request is cancellable: a batch never names its
  // connection, so nothing can interrupt it from outside.
  const Server::DatabaseWatch watch = [this](const db::Database& database) {
    MutexLock lock(mutex_);
    job_->uses(database);
  };
  // A tool call was answered and the connection is not yet readied for the next.
  bool readyNext = false;
  for (;;) {
    Incoming in;
    {
      MutexLock lock(mutex_);
      while (!closing_ && queue_.empty()) lock.wait(wake_);
      if (queue_.empty()) return;
      in = std::move(queue_.front());
      queue_.pop_front();
      const bool request = in.kind == Incoming::Kind::Request;
      static const Value kNoId;
      job_.emplace(request ? in.id : kNoId, request ? in.method : std::string(), false);
    }
    if (hooks_.started) hooks_.started(in);
    std::optional<Reply> reply;
    if (!outputGone_) reply = server_.answer(in, in.kind == Incoming::Kind::Request ? watch : Server::DatabaseWatch());
    bool cancelled = false;
    {
      MutexLock lock(mutex_);
      cancelled = job_->stopped();
      job_.reset();  // nothing can reach the connection now: it may work again
    }
    // A subscription cancelled while it was being opened stays closed.
    if (cancelled && in.kind == Incoming::Kind::Request) server_.subscriptions().cancel(in.id);
    if (reply && !cancelled) {
      reply->idText = in.idText;
      write(*reply, in.id);
    }
    // After a tool call another usually follows. Pings and lists, which a
    // client may send on a timer, start no new work, but let work they
    // interrupted go on.
    if (in.kind == Incoming::Kind::Request && in.method == "tools/call") readyNext = true;
    if (readyNext) readyNext = !useIdleTime();
  }
}

void Channel::write(const Reply& reply, const Value& id) {
  std::optional<std::string> text;
  try {
    text = serializeReply(reply);
  } catch (const std::bad_alloc&) {
    // The answer was built but its text does not fit: say so in its place.
    try {
      log_("Failed to write a response: out of memory");
      text = serializeReply(Reply{errorResponse(id, kInternalError, "Error: out of memory"), {}});
    } catch (const std::bad_alloc&) {
      return;  // not even that: the client's own timeout tells it
    }
  }
  if (!text) {
    log_("Failed to serialize response: a number is not finite");
    return;
  }
  std::lock_guard<std::mutex> lock(writeMutex_);
  if (outputGone_) return;
  if (!(write_(*text) && write_("\n"))) outputGone_ = true;
}

bool Channel::finish() {
  {
    MutexLock lock(mutex_);
    closing_ = true;
    endIdleTime();
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  // Subscriptions still open end with their response, so that the client
  // tells a clean end from a broken pipe.
  for (Value& closing : server_.subscriptions().closeAll(server_.modernServerInfo())) {
    write(Reply{std::move(closing), {}}, Value());
  }
  return !outputGone_;
}

}  // namespace velk::mcp
