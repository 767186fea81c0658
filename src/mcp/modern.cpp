/*
 * Serves the request form in which each request carries its protocol revision and the client's
 * capabilities in its own `_meta`. The functions tell such a request apart, check that `_meta`,
 * and complete a result with the server's info and a hint on how long it may be cached.
 * Subscriptions keeps the ids of open subscriptions under its own mutex, because Channel reaches
 * it from both the reading thread and the worker. An id leaves that record through cancel or
 * closeAll, whichever takes it first.
 */
#include "mcp/modern.h"

#include <algorithm>

#include "mcp/apps.h"
#include "tools/dashboard.h"

namespace velk::mcp {

using json::Array;
using json::Object;
using json::Value;

namespace {

// Lists change only when the user edits the settings (a tool switched off),
// and nothing announces that: a minute keeps a client from asking on every
// turn without leaving it wrong for long. They follow this user's settings,
// hence private.
constexpr CacheHint kListHint{60'000, false};
// Data read from the tracker's files changes while the user works.
constexpr CacheHint kDataHint{0, false};
// The dashboard page is part of the program: fixed for as long as this
// process runs, and the same for everyone.
constexpr CacheHint kPageHint{86'400'000, true};

// Compared exactly, case included: "Warning" is unknown.
constexpr std::string_view kLogLevels[] = {"debug",    "info",  "notice", "warning",
                                           "error", "critical", "alert",  "emergency"};

// A `_meta` that is no object counts as absent. The result points into `params` and must not
// outlive it.
const Value* metaOf(const Value& params) {
  const Value* meta = params.find("_meta");
  return meta != nullptr && meta->isObject() ? meta : nullptr;
}

// A string matches only a string, so "7" is not 7, and a null id matches nothing, not even another
// null.
bool sameId(const Value& a, const Value& b) {
  if (a.isString() || b.isString()) return a.isString() && b.isString() && a.asString() == b.asString();
  const auto number = [](const Value& v) { return v.isInteger() ? static_cast<double>(v.asInteger()) : v.asReal(); };
  if (!(a.isInteger() || a.isReal()) || !(b.isInteger() || b.isReal())) return false;
  // Integers are compared as such because a double cannot tell all of them apart above 2^53:
  // 9007199254740992 and 9007199254740993 would become equal.
  if (a.isInteger() && b.isInteger()) return a.asInteger() == b.asInteger();
  return number(a) == number(b);
}

Value invalidParams(const Value& id, const std::string& message) {
  return errorResponse(id, kInvalidParams, message);
}

}  // namespace

// Either key is enough, whatever its value, so a half-filled request still counts as this form and
// checkModernRequest can say what is wrong with it. Channel::receive relies on this too: a ping of
// this form waits its turn in the queue instead of being answered at once.
bool isModernRequest(const Incoming& request) {
  if (request.method == "server/discover" || request.method == "subscriptions/listen") return true;
  const Value* params = request.message.find("params");
  if (params == nullptr || !params->isObject()) return false;
  const Value* meta = metaOf(*params);
  return meta != nullptr && (meta->find(kProtocolVersionKey) != nullptr || meta->find(kClientCapabilitiesKey) != nullptr);
}

// The first failed test fills `error` and ends the check; `request` is filled in only after all of
// them pass.
ModernCheck checkModernRequest(const Value& id, const Value& params) {
  ModernCheck check;
  const Value* meta = metaOf(params);
  const Value* version = meta ? meta->find(kProtocolVersionKey) : nullptr;
  const Value* capabilities = meta ? meta->find(kClientCapabilitiesKey) : nullptr;
  if (version == nullptr || !version->isString()) {
    check.error = invalidParams(id, "Invalid params: _meta[\"" + std::string(kProtocolVersionKey) +
                                        "\"] must name the protocol revision");
    return check;
  }
  // Tested before the revision is compared, so a request with an unknown revision and no
  // capabilities gets kInvalidParams, not kUnsupportedProtocolVersion.
  if (capabilities == nullptr || !capabilities->isObject()) {
    check.error = invalidParams(id, "Invalid params: _meta[\"" + std::string(kClientCapabilitiesKey) +
                                        "\"] must be the client's capabilities");
    return check;
  }
  if (version->asString() != kModernRevision) {
    // A handshake revision named here is no request form it knows: those
    // revisions are reached through initialize.
    check.error = errorResponseWithData(
        id, kUnsupportedProtocolVersion, "Unsupported protocol version: " + version->asString(),
        Value(Object{{"supported", supportedVersions()}, {"requested", *version}}));
    return check;
  }
  // The level is optional, but a wrong one fails the request. `meta` cannot be null here, since
  // the version was found in it.
  if (const Value* level = meta->find(kLogLevelKey); level != nullptr) {
    const bool known = level->isString() && std::find(std::begin(kLogLevels), std::end(kLogLevels),
                                                      level->asString()) != std::end(kLogLevels);
    if (!known) {
      check.error = invalidParams(id, "Invalid params: unknown log level in _meta[\"" + std::string(kLogLevelKey) + "\"]");
      return check;
    }
  }
  // The same test as at initialize, on the capabilities of this request.
  check.request.apps = declaresApps(Value(Object{{"capabilities", *capabilities}}));
  return check;
}

// The log level, for one, comes with each request under kLogLevelKey here, so there is nothing to
// set beforehand.
bool removedInModern(std::string_view method) {
  return method == "initialize" || method == "ping" || method == "logging/setLevel" ||
         method == "resources/subscribe" || method == "resources/unsubscribe" || method == "shutdown";
}

// Newest first. Only the first entry passes checkModernRequest; the others are reached through
// initialize.
Value supportedVersions() {
  return Value(Array{Value(std::string(kModernRevision)), Value("2025-11-25"), Value("2025-06-18"),
                     Value("2025-03-26"), Value("2024-11-05")});
}

// `uri` matters for resources/read alone. Without a hint, as for tools/call, completeModernReply
// writes no cache members.
std::optional<CacheHint> cacheHintFor(std::string_view method, std::string_view uri) {
  if (method == "server/discover" || method == "tools/list" || method == "prompts/list" ||
      method == "resources/list" || method == "resources/templates/list") {
    return kListHint;
  }
  // The dashboard may be kept for 86,400,000 ms, a day, and shared; any other resource gets 0 ms
  // and is private.
  if (method == "resources/read") return uri == tools::kDashboardUri ? kPageHint : kDataHint;
  return std::nullopt;
}

// Changes the reply in place. An error response has no `result` and is left as it is.
void completeModernReply(Reply& reply, const Value& serverInfo, const std::optional<CacheHint>& hint) {
  if (!reply.message.isObject()) return;
  auto found = reply.message.asObject().find("result");
  if (found == reply.message.asObject().end() || !found->second.isObject()) return;
  Object& result = found->second.asObject();
  result.insert_or_assign("resultType", Value("complete"));
  // Creates a null member when there is none, which the next line turns into an object; members of
  // an existing `_meta` object are kept.
  Value& meta = result["_meta"];
  if (!meta.isObject()) meta = Value(Object{});
  meta.asObject().insert_or_assign(std::string(kServerInfoKey), serverInfo);
  // "ttlMs" sorts after "structuredContent", which serializeReply requires to be the last key, so
  // a reply with structured content must come without a hint.
  if (hint) {
    result.insert_or_assign("ttlMs", Value(hint->ttlMs));
    result.insert_or_assign("cacheScope", Value(hint->isPublic ? "public" : "private"));
  }
}

Value errorResponseWithData(const Value& id, int code, const std::string& message, Value data) {
  return Value(Object{
      {"jsonrpc", Value("2.0")},
      {"id", id},
      {"error", Value(Object{{"code", Value(int64_t{code})}, {"message", Value(message)}, {"data", std::move(data)}})},
  });
}

// The id is recorded before the acknowledgement is built. A cancellation that comes earlier finds
// nothing here and stops the running job instead, after which Channel::work cancels the id once
// more.
Value Subscriptions::open(const Value& id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.push_back(id);
  }
  return Value(Object{
      {"jsonrpc", Value("2.0")},
      {"method", Value("notifications/subscriptions/acknowledged")},
      {"params", Value(Object{{"_meta", Value(Object{{std::string(kSubscriptionIdKey), id}})},
                              {"notifications", Value(Object{})}})},
  });
}

// False lets Channel::cancel go on to the waiting and running requests. If an id was opened twice,
// one call removes only the older entry.
bool Subscriptions::cancel(const Value& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(open_.begin(), open_.end(), [&](const Value& open) { return sameId(open, id); });
  if (it == open_.end()) return false;
  open_.erase(it);
  return true;
}

std::vector<Value> Subscriptions::closeAll(const Value& serverInfo) {
  std::vector<Value> ids;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the whole list under the lock means that a later cancel or a second closeAll finds
    // nothing, so no subscription is ended twice. The responses are then built without the lock,
    // in the order of opening.
    ids.swap(open_);
  }
  std::vector<Value> closing;
  for (const Value& id : ids) {
    Object meta{{std::string(kSubscriptionIdKey), id}, {std::string(kServerInfoKey), serverInfo}};
    // `resultType` and the server's info are set here because Channel::finish writes these
    // responses directly, without completeModernReply.
    closing.push_back(resultResponse(id, Value(Object{{"resultType", Value("complete")}, {"_meta", Value(std::move(meta))}})));
  }
  return closing;
}

}  // namespace velk::mcp
