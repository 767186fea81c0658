// Server: the requests of the stateless revision (modern.h). Apart from the
// checks of its per-request fields, discovery and subscriptions, it answers
// exactly as 2025-11-25 does; what differs is added to the result afterwards.
#include "mcp/server.h"

#include <string>

namespace velk::mcp {

using json::Object;
using json::Value;

Value Server::modernServerInfo() const {
  return Value(Object{{"name", Value(info_.name)},
                      {"title", Value(info_.title)},
                      {"version", Value(info_.version)},
                      {"description", Value(info_.description)}});
}

Reply Server::answerModern(const Incoming& request, const Value& params, const DatabaseWatch& watch) {
  const Value& id = request.id;
  const std::string& method = request.method;
  ModernCheck check = checkModernRequest(id, params);
  if (check.error) return Reply{std::move(*check.error), {}};
  if (removedInModern(method)) {
    return Reply{errorResponse(id, kMethodNotFound,
                               "Method not found: " + method + " (not part of protocol revision " +
                                   std::string(kModernRevision) + ")"),
                 {}};
  }

  const config::MCPSettings settings = settings_();
  if (!settings.enabled) database_.reset();
  // What the 2025-11-25 answers hold, for this request's own capabilities.
  const Dialect dialect{featuresOf(Revision::V2025_11_25), check.request.apps, true};

  if (method == "subscriptions/listen") {
    const Value* filter = params.find("notifications");
    if (filter == nullptr || !filter->isObject()) {
      return Reply{errorResponse(id, kInvalidParams, "Invalid params: notifications must be an object"), {}};
    }
    // The acknowledgement is all that is written now; the response comes
    // when the subscription ends (Subscriptions).
    return Reply{subscriptions_.open(id), {}};
  }

  Reply reply;
  if (method == "server/discover") {
    reply = Reply{resultResponse(id, Value(Object{{"supportedVersions", supportedVersions()},
                                                  {"capabilities", capabilitiesFor(dialect.features, dialect.apps)},
                                                  {"instructions", instructions(settings)}})),
                  {}};
  } else {
    reply = answerMethod(id, method, params, settings, watch, dialect);
  }
  const Value* uri = params.find("uri");
  completeModernReply(reply, modernServerInfo(),
                      cacheHintFor(method, uri != nullptr && uri->isString() ? uri->asString() : std::string()));
  return reply;
}

}  // namespace velk::mcp
