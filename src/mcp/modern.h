// The stateless revision (2026-07-28) beside the handshake revisions. There
// is no initialize: every request names its revision and the client's
// capabilities in params._meta, and is judged on its own, so one process can
// serve a 2025 client that sent initialize and 2026 requests side by side.
// Results carry `resultType`, the server's identity and, for what a client
// may cache, how long and for whom.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/message.h"
#include "json/json.h"

namespace velk::mcp {

inline constexpr std::string_view kModernRevision = "2026-07-28";

// Error codes only this revision sends.
enum ModernErrorCode : int {
  kUnsupportedProtocolVersion = -32022,
};

// Keys of params._meta and result._meta.
inline constexpr std::string_view kProtocolVersionKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kClientCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
inline constexpr std::string_view kLogLevelKey = "io.modelcontextprotocol/logLevel";
inline constexpr std::string_view kServerInfoKey = "io.modelcontextprotocol/serverInfo";
inline constexpr std::string_view kSubscriptionIdKey = "io.modelcontextprotocol/subscriptionId";

// True when the request is meant for the stateless revision: its _meta
// carries a per-request protocol field, or its method exists only there.
// Anything else is a handshake-revision request, answered as before.
bool isModernRequest(const Incoming& request);

// What the per-request fields of a modern request say.
struct ModernRequest {
  bool apps = false;  // the client declared the MCP Apps extension (apps.h)
};

// Checks the per-request fields: a missing or malformed one is -32602, a
// revision other than 2026-07-28 is -32022 with the supported list, an
// unknown log level -32602. On failure `error` holds the response to send.
struct ModernCheck {
  ModernRequest request;
  std::optional<json::Value> error;
};
ModernCheck checkModernRequest(const json::Value& id, const json::Value& params);

// Methods of the handshake revisions that 2026-07-28 took out.
bool removedInModern(std::string_view method);

// Every revision the server speaks, newest first, as sent by
// server/discover and with -32022.
json::Value supportedVersions();

// How long, and for whom, a client may keep a result.
struct CacheHint {
  int64_t ttlMs;
  bool isPublic;
};

// The hint for a method's result (for resources/read, of `uri`); nothing for
// the methods whose results are not cacheable.
std::optional<CacheHint> cacheHintFor(std::string_view method, std::string_view uri);

// Turns a result into a 2026-07-28 one: `resultType: "complete"`, the
// server's identity in `_meta` (kept beside any `_meta` it has) and the cache
// hint when given. Error responses are left as they are.
void completeModernReply(Reply& reply, const json::Value& serverInfo, const std::optional<CacheHint>& hint);

// {"jsonrpc": "2.0", "id": id, "error": {"code", "message", "data"}}
json::Value errorResponseWithData(const json::Value& id, int code, const std::string& message, json::Value data);

// The open subscriptions/listen requests. We announce no changes, so a
// subscription is only acknowledged and then held until the client cancels
// it (no response, as for any cancelled request) or input ends (a closing
// result). The session's reader thread cancels while its worker opens:
// hence the lock.
class Subscriptions {
 public:
  // Opens one and returns the acknowledgement to send, with the part of the
  // filter honoured (none of it).
  json::Value open(const json::Value& id);
  // Forgets one; false when `id` names no open subscription.
  bool cancel(const json::Value& id);
  // Ends every open one: the closing results to send, in opening order.
  std::vector<json::Value> closeAll(const json::Value& serverInfo);

 private:
  std::mutex mutex_;
  std::vector<json::Value> open_;
};

}  // namespace velk::mcp
