/*
 * Turns each classified message into at most one reply. answer guards answerMessage, which chooses
 * by kind; requests go on to answerRequest, where stateless ones branch off to answerModern and
 * the others reach answerMethod with a Dialect that says which fields the client may see. Batch
 * elements go back through answer one by one. Two things last between handshake requests: the
 * revision and apps flag set by initialize, and the database, which sharedDatabase opens on first
 * need and answerRequest drops once the service is switched off.
 */
#include "mcp/server.h"

#include <exception>
#include <map>
#include <new>
#include <string_view>
#include <vector>

#include "mcp/apps.h"
#include "mcp/guide.h"
#include "mcp/prompts.h"
#include "mcp/resources.h"
#include "platform/error.h"
#include "json/json_io.h"
#include "tools/catalog.h"
#include "tools/dashboard.h"
#include "tools/dispatch.h"
#include "tools/fragments.h"

namespace velk::mcp {

using json::Array;
using json::Object;
using json::Value;

namespace {

// Completions offered at most, as the protocol allows.
constexpr size_t kMaxCompletions = 100;

const char* const kSwitchedOff = "velk-mcp is turned off in velk settings.";

// Takes the text by value and moves it on, so a caller that moves its string in pays for no copy.
Value textItem(std::string text) {
  Object item;
  item.emplace("type", Value("text"));
  item.emplace("text", Value(std::move(text)));
  return Value(std::move(item));
}

// Built with moves, not initializer lists (which copy): a tool's text can be
// hundreds of megabytes. Notices follow as a second text item, one a line.
Value toolResult(std::string text, const std::vector<std::string>& notices, bool isError) {
  Array contents;
  contents.push_back(textItem(std::move(text)));
  if (!notices.empty()) {
    std::string lines;
    // The line break goes before every notice but the first, so the text neither starts nor ends
    // with an empty line.
    for (const std::string& n : notices) lines += (lines.empty() ? "" : "\n") + n;
    contents.push_back(textItem(std::move(lines)));
  }
  Object result;
  result.emplace("content", Value(std::move(contents)));
  result.emplace("isError", Value(isError));
  return Value(std::move(result));
}

// The structured content is left empty, which inlined takes to mean that there is nothing to
// merge.
Reply replyWith(const Value& id, Value result) { return Reply{resultResponse(id, std::move(result)), {}}; }
Reply errorReply(const Value& id, int code, const std::string& message) {
  return Reply{errorResponse(id, code, message), {}};
}

// The main switch wins: with it off no tool is offered, whatever the list of disabled ones says.
bool toolOffered(const config::MCPSettings& settings, std::string_view name) {
  return settings.enabled && !settings.isDisabled(std::string(name));
}

bool drawnByDashboard(std::string_view name) {
  for (const std::string& tool : tools::dashboardTools()) {
    if (tool == name) return true;
  }
  return false;
}

// Works for prompts and resources alike, as both have a `tools` list. An empty list passes even
// with the main switch off, so the guide resource is still listed then.
template <typename Spec>
bool allToolsOffered(const config::MCPSettings& settings, const Spec& spec) {
  for (const std::string& tool : spec.tools) {
    if (!toolOffered(settings, tool)) return false;
  }
  return true;
}

// The list methods answer in one page: any cursor is one we never gave out.
bool hasCursor(const Value& params) {
  // An explicit null counts as no cursor, while an empty string counts as one.
  const Value* cursor = params.find("cursor");
  return cursor != nullptr && !cursor->isNull();
}

// A missing value and one of the wrong type both read as empty text, so callers have a single case
// to handle, usually as an unknown name.
std::string textParam(const Value& params, std::string_view key) {
  const Value* v = params.find(key);
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

tools::EntryDetail entryDetail(const Features& f) {
  return tools::EntryDetail{.title = f.titles,
                            .hints = f.toolHints,
                            .argumentFacts = f.toolHints,
                            .outputSchema = f.structuredResults,
                            .meta = f.meta};
}

// A structured answer kept as text is written into the message itself, for
// the rare reply that is not written on its own (a batch element).
Value inlined(Reply reply) {
  if (reply.structuredContent.empty()) return std::move(reply.message);
  Value message = std::move(reply.message);
  // Points into `message`, so the message must stay where it is until the structured content has
  // been added. It remains null for a reply without an object as its result.
  Value* result = nullptr;
  if (message.isObject()) {
    auto found = message.asObject().find("result");
    if (found != message.asObject().end() && found->second.isObject()) result = &found->second;
  }
  // Text that doesn't parse is left out, and the message goes out with its plain text content
  // alone.
  if (auto structured = json::parseOrNothing(reply.structuredContent); structured && result) {
    result->asObject().emplace("structuredContent", std::move(*structured));
  }
  return message;
}

}  // namespace

// Only stores the callbacks. No database is opened here, so the server can answer initialize and
// the lists without one.
Server::Server(ServerInfo info, LogFn log, SettingsFn settings, OpenFn open)
    : info_(std::move(info)), log_(std::move(log)), settings_(std::move(settings)), open_(std::move(open)) {}

// The reference holds only until answerRequest resets the database, so it must not be kept beyond
// the current request. After a failed open the next call tries again.
const db::Database& Server::sharedDatabase(const DatabaseWatch& watch) {
  if (!database_) {
    database_ = open_();  // throws DatabaseError; the slot stays empty
    log_("Starting \u2014 reading " + database_->paths().mainDatabasePath);
  }
  // Runs on every call and not just after opening, because each request brings its own watch.
  if (watch) watch(*database_);
  return *database_;
}

// Never opens a database itself: without one it returns true at once, as it does after a failure.
bool Server::useIdleTime(const DatabaseWatch& watch) noexcept {
  if (!database_) return true;
  try {
    if (watch) watch(*database_);
    return database_->readAhead();
  } catch (...) {
    return true;  // only preparation: the next call does the work itself if need be
  }
}

// The one place a failure becomes an answer: a handler throws what it cannot
// answer (a database error, a failed allocation) and the client hears it as
// an internal error of this request.
std::optional<Reply> Server::answer(const Incoming& message, const DatabaseWatch& watch) noexcept {
  // Declared outside the try block so that the text survives into the second one, where the reply
  // is built.
  std::string failure;
  try {
    return answerMessage(message, watch);
  } catch (const std::bad_alloc&) {
    failure = "out of memory";  // short enough to fit in the string's own buffer
  } catch (const std::exception& e) {  // velk::Error's what() is its description
    // Copying the description can itself run out of memory. The inner try keeps that from escaping
    // a noexcept function, which would end the process; the client then gets "Error: " with no
    // detail.
    failure = "";
    try {
      failure = e.what();
    } catch (...) {
    }
  } catch (...) {
    failure = "unknown failure";
  }
  try {
    // Only a request has an id to answer to; a failure in any other kind of message goes out with
    // a null id.
    static const Value kNoId;
    return errorReply(message.kind == Incoming::Kind::Request ? message.id : kNoId, kInternalError,
                      "Error: " + failure);
  } catch (...) {
    return std::nullopt;  // not even the error fits in memory: the client's timeout tells it
  }
}

// An empty result means that nothing is sent, as JSON-RPC requires for a notification. Text that
// could not be parsed has no readable id and is answered with a null one, whereas an invalid
// message is answered with the id that classify put in it.
std::optional<Reply> Server::answerMessage(const Incoming& message, const DatabaseWatch& watch) {
  switch (message.kind) {
    case Incoming::Kind::Unparsable:
      log_("Failed to parse JSON: " + message.logLine);
      return errorReply(Value(), kParseError, "Parse error");
    case Incoming::Kind::Invalid:
      if (!message.logLine.empty()) log_("Failed to parse JSON: " + message.logLine);
      return errorReply(message.id, kInvalidRequest,
                        message.problem.empty() ? "Invalid Request" : "Invalid Request: " + message.problem);
    case Incoming::Kind::Notification: return std::nullopt;
    case Incoming::Kind::Batch: return answerBatch(message, watch);
    case Incoming::Kind::Request: return answerRequest(message, watch);
  }
  return std::nullopt;
}

std::optional<Reply> Server::answerBatch(const Incoming& batch, const DatabaseWatch& watch) {
  // The whole batch is refused with one error, and none of its elements is run.
  if (!featuresOf(revision()).batches) {
    if (!batch.logLine.empty()) log_("Failed to parse JSON: " + batch.logLine);
    return errorReply(Value(), kInvalidRequest, "Invalid Request: batches are not accepted in this protocol revision");
  }
  Array responses;
  for (const Value& element : batch.message.asArray()) {
    Incoming in = classify(element);
    // A batch inside a batch is no request.
    if (in.kind == Incoming::Kind::Batch) in = Incoming{};
    // Calling answer and not answerMessage gives a failing element its own error while the rest
    // are still answered. A notification adds no entry. The reply is inlined because the array is
    // one message, with no room beside it for an element's structured text.
    if (auto reply = answer(in, watch)) responses.push_back(inlined(std::move(*reply)));
  }
  // A batch of notifications alone gets no reply at all; JSON-RPC does not allow an empty array
  // here.
  if (responses.empty()) return std::nullopt;
  return Reply{Value(std::move(responses)), {}};
}

Reply Server::answerRequest(const Incoming& request, const DatabaseWatch& watch) {
  const Value& id = request.id;
  const std::string& method = request.method;
  // Stands in for params that are missing or not an object, so that the handlers can look up keys
  // without checking first.
  static const Value kEmptyParams{Object{}};
  const Value* params = request.message.find("params");
  if (params == nullptr || !params->isObject()) params = &kEmptyParams;

  // Judged request by request: a stateless request after an initialize is
  // still a stateless one, and the other way round.
  if (isModernRequest(request)) return answerModern(request, *params, watch);

  // Asked for on each request and then passed down, so a change needs no restart and one request
  // is judged by one set of settings throughout.
  const config::MCPSettings settings = settings_();
  // Any handshake request, even a ping, releases the database once the service is off. After it is
  // switched on again, sharedDatabase opens a new one when next needed.
  if (!settings.enabled) database_.reset();

  if (method == "initialize") return replyWith(id, initializeResult(*params, settings));
  if (method == "ping") return replyWith(id, Value(Object{}));
  // Only acknowledges with a null result; nothing is stopped here.
  if (method == "shutdown") return replyWith(id, Value());
  return answerMethod(id, method, *params, settings, watch, legacyDialect());
}

Reply Server::answerMethod(const Value& id, const std::string& method, const Value& params,
                           const config::MCPSettings& settings, const DatabaseWatch& watch, const Dialect& dialect) {
  if (method == "tools/call") return callTool(id, params, settings, watch, dialect);
  if (method == "prompts/get") return getPrompt(id, params, settings);
  if (method == "resources/read") return readResource(id, params, settings, watch, dialect);
  if (method == "completion/complete") return complete(id, params, settings, watch);

  // The list methods are recognised before the cursor is checked, so an unknown method that
  // carries a cursor is still reported as not found.
  const bool isList = method == "tools/list" || method == "prompts/list" || method == "resources/list" ||
                      method == "resources/templates/list";
  if (!isList) return errorReply(id, kMethodNotFound, "Method not found: " + method);
  if (hasCursor(params)) return errorReply(id, kInvalidParams, "Invalid cursor");

  const Features& features = dialect.features;
  if (method == "tools/list") {
    Array listed;
    for (const tools::ToolSpec& spec : tools::toolSpecs()) {
      // A tool that is switched off is left out of the list, and callTool refuses it as well, for
      // a client working from an older list.
      if (!toolOffered(settings, spec.name)) continue;
      Value entry = tools::toolEntry(spec, entryDetail(features));
      // A client that declared the extension reads `_meta` whatever the
      // revision: it asked for the page.
      if (dialect.apps && drawnByDashboard(spec.name)) entry.asObject().insert_or_assign("_meta", appToolMeta());
      listed.push_back(std::move(entry));
    }
    return replyWith(id, Value(Object{{"tools", Value(std::move(listed))}}));
  }
  if (method == "prompts/list") {
    Array listed;
    for (const PromptSpec& p : promptSpecs()) {
      if (!allToolsOffered(settings, p)) continue;
      Array arguments;
      for (const PromptArgumentSpec& a : p.arguments) {
        Object argument{{"name", Value(a.name)}, {"description", Value(a.description)}, {"required", Value(a.required)}};
        // Added only for revisions that define the field, so an older client gets no key it
        // doesn't know.
        if (features.titles) argument.emplace("title", Value(a.title));
        arguments.emplace_back(std::move(argument));
      }
      Object prompt{{"name", Value(p.name)}, {"description", Value(p.description)}, {"arguments", Value(std::move(arguments))}};
      if (features.titles) prompt.emplace("title", Value(p.title));
      listed.emplace_back(std::move(prompt));
    }
    return replyWith(id, Value(Object{{"prompts", Value(std::move(listed))}}));
  }
  if (method == "resources/list") {
    Array listed;
    for (const ResourceSpec& r : resourceSpecs()) {
      if (!resourceOffered(settings, r, dialect.apps)) continue;
      Object resource{{"uri", Value(r.uri)},
                      {"name", Value(r.name)},
                      {"description", Value(r.description)},
                      {"mimeType", Value(r.mimeType)}};
      if (features.titles) resource.emplace("title", Value(r.title));
      if (features.meta && !r.meta.isNull()) resource.emplace("_meta", r.meta);
      listed.emplace_back(std::move(resource));
    }
    return replyWith(id, Value(Object{{"resources", Value(std::move(listed))}}));
  }
  // Only resources/templates/list gets this far, the other three having returned above. It is
  // answered with an empty list and not as an unknown method.
  return replyWith(id, Value(Object{{"resourceTemplates", Value(Array{})}}));
}

// A later initialize overwrites the revision and the apps flag of an earlier one. A missing
// protocolVersion reads as empty text and so ends up as the latest revision.
Value Server::initializeResult(const Value& params, const config::MCPSettings& settings) {
  // Has to come before featuresOf below, which reads the revision stored here.
  revision_ = negotiate(textParam(params, "protocolVersion"));
  apps_ = declaresApps(params);
  const Features features = featuresOf(*revision_);

  Object serverInfo{{"name", Value(info_.name)}, {"version", Value(info_.version)}};
  if (features.titles) serverInfo.emplace("title", Value(info_.title));
  if (features.serverDescription) serverInfo.emplace("description", Value(info_.description));

  return Value(Object{
      {"protocolVersion", Value(revisionText(*revision_))},
      {"capabilities", capabilitiesFor(features, apps_)},
      {"serverInfo", Value(std::move(serverInfo))},
      {"instructions", instructions(settings)},
  });
}

// The presence of a key is what declares a capability. The empty objects promise no change notices
// and no resource subscriptions.
Value Server::capabilitiesFor(const Features& features, bool apps) const {
  Object capabilities{{"tools", Value(Object{})}, {"prompts", Value(Object{})}, {"resources", Value(Object{})}};
  if (features.completions) capabilities.emplace("completions", Value(Object{}));
  if (apps) capabilities.emplace("extensions", Value(Object{{std::string(kAppsExtension), Value(Object{})}}));
  return Value(std::move(capabilities));
}

Value Server::instructions(const config::MCPSettings& settings) const {
  return Value(toolGuide([&](std::string_view tool) { return toolOffered(settings, tool); }));
}

bool Server::resourceOffered(const config::MCPSettings& settings, const ResourceSpec& resource, bool apps) const {
  return allToolsOffered(settings, resource) && (apps || !resource.appsOnly);
}

// Failures come back as a normal result with isError set, not as a JSON-RPC error, so that the
// model can read what went wrong. Arguments that are not an object are treated as absent.
Reply Server::callTool(const Value& id, const Value& params, const config::MCPSettings& settings,
                       const DatabaseWatch& watch, const Dialect& dialect) {
  const std::string name = textParam(params, "name");
  const Value* arguments = params.find("arguments");
  if (arguments && !arguments->isObject()) arguments = nullptr;

  const auto failed = [&](std::string text) { return replyWith(id, toolResult(std::move(text), {}, true)); };
  // Both refusals come before sharedDatabase, so a call that is refused anyway doesn't open the
  // database.
  if (!settings.enabled) return failed(std::string("Error: ") + kSwitchedOff);
  if (settings.isDisabled(name)) return failed("Error: tool '" + name + "' is disabled in velk settings.");
  tools::ToolAnswer outcome;
  try {
    // The database is opened before the name is looked up, so that a missing
    // database is what an unknown name reports too.
    outcome = tools::answerTool(name, arguments, sharedDatabase(watch), settings.disabledTools);
  } catch (const Error& e) {
    // The more specific types are caught first; under std::exception they would lose their own
    // wording.
    return failed("Error: " + e.description());
  } catch (const std::bad_alloc&) {
    return failed("Error: out of memory");
  } catch (const std::exception& e) {
    return failed(std::string("Error: ") + e.what());
  }
  Reply reply;
  // The answer is the tool's own JSON: its compact form is the structured
  // content, so the two can never disagree.
  if (dialect.features.structuredResults) reply.structuredContent = compactJson(outcome.text);
  // Moves the text out of `outcome`, so the compact copy for the structured content has to be
  // taken before this line.
  reply.message = resultResponse(id, toolResult(std::move(outcome.text), outcome.notices, false));
  return reply;
}

Reply Server::getPrompt(const Value& id, const Value& params, const config::MCPSettings& settings) {
  const std::string name = textParam(params, "name");
  const PromptSpec* prompt = findPrompt(name);
  // A prompt whose tools are not all offered is reported just like one that doesn't exist, in
  // keeping with prompts/list, which leaves it out.
  if (prompt == nullptr || !allToolsOffered(settings, *prompt)) {
    return errorReply(id, kInvalidParams, "Unknown prompt: " + name);
  }
  std::map<std::string, std::string> values;
  if (const Value* given = params.find("arguments"); given != nullptr && given->isObject()) {
    for (const auto& [key, value] : given->asObject()) {
      // A null is skipped as if the argument had not been sent, so the default applies, or the
      // error for a missing required one.
      if (value.isNull()) continue;
      if (!value.isString()) return errorReply(id, kInvalidParams, "Prompt argument '" + key + "' must be a string");
      values[key] = value.asString();
    }
  }
  for (const PromptArgumentSpec& a : prompt->arguments) {
    // Indexing adds an empty entry for a name that wasn't given, so absent and empty values are
    // refused alike.
    if (a.required && values[a.name].empty()) return errorReply(id, kInvalidParams, "Missing required argument: " + a.name);
  }
  // Must come before renderPrompt, since it also respells accepted values in the map: "Month"
  // becomes "month".
  if (const auto wrong = checkArguments(*prompt, values)) return errorReply(id, kInvalidParams, *wrong);
  Object message{{"role", Value("user")}, {"content", textItem(renderPrompt(*prompt, values))}};
  return replyWith(id, Value(Object{{"description", Value(prompt->description)},
                                    {"messages", Value(Array{Value(std::move(message))})}}));
}

Reply Server::readResource(const Value& id, const Value& params, const config::MCPSettings& settings,
                           const DatabaseWatch& watch, const Dialect& dialect) {
  const std::string uri = textParam(params, "uri");
  const ResourceSpec* resource = findResource(uri);
  // A page meant only for MCP Apps hosts is reported as not found to other clients, just as the
  // listing hides it from them.
  if (resource == nullptr || !resourceOffered(settings, *resource, dialect.apps)) {
    // The stateless revision reports an unknown resource as bad params.
    return errorReply(id, dialect.modern ? kInvalidParams : kResourceNotFound, "Resource not found: " + uri);
  }
  // The functions hold references to this call's parameters and must not outlive it. The database
  // is opened only if the resource asks for a tool's text, so the guide and the dashboard can be
  // read without one.
  const ResourceSources sources{
      .toolText =
          [&](const std::string& tool) {
            return tools::callTool(tool, nullptr, sharedDatabase(watch), settings.disabledTools);
          },
      .guide = [&] { return toolGuide([&](std::string_view tool) { return toolOffered(settings, tool); }); },
  };
  std::string text = resource->read(sources);  // a failure is an internal error (answer())
  Object contents{{"uri", Value(resource->uri)}, {"mimeType", Value(resource->mimeType)}, {"text", Value(std::move(text))}};
  if (dialect.features.meta && !resource->meta.isNull()) contents.emplace("_meta", resource->meta);
  return replyWith(id, Value(Object{{"contents", Value(Array{Value(std::move(contents))})}}));
}

// A missing or malformed ref reads as an empty type and is refused as unknown, while a missing
// argument merely finds no match and gives an empty list.
Reply Server::complete(const Value& id, const Value& params, const config::MCPSettings& settings,
                       const DatabaseWatch& watch) {
  static const Value kNone{Object{}};
  const Value* ref = params.find("ref");
  const Value* argument = params.find("argument");
  if (ref == nullptr || !ref->isObject()) ref = &kNone;
  if (argument == nullptr || !argument->isObject()) argument = &kNone;
  const std::string type = textParam(*ref, "type");
  const std::string argumentName = textParam(*argument, "name");
  const std::string typed = textParam(*argument, "value");

  std::vector<std::string> values;
  int64_t total = 0;
  if (type == "ref/prompt") {
    const std::string name = textParam(*ref, "name");
    const PromptSpec* prompt = findPrompt(name);
    if (prompt == nullptr || !allToolsOffered(settings, *prompt)) {
      return errorReply(id, kInvalidParams, "Unknown prompt: " + name);
    }
    // An unknown argument, or one without completions, leaves the list empty; that is no error,
    // since the client is only asking for suggestions.
    const PromptArgumentSpec* spec = findArgument(*prompt, argumentName);
    if (spec != nullptr && spec->completion == Completion::Choices) {
      // kMaxCompletions is not applied here: the longest list of choices in the table has 12
      // entries.
      values = matchingChoices(*spec, typed);
      total = static_cast<int64_t>(values.size());
    } else if (spec != nullptr && spec->completion == Completion::AppNames) {
      // A failure is an internal error (answer()).
      tools::AppNameMatches matches = tools::appNamesMatching(sharedDatabase(watch), typed, kMaxCompletions);
      values = std::move(matches.names);
      total = matches.total;
    }
  } else if (type != "ref/resource") {
    // No resource has a URI template, so a resource reference has nothing to complete.
    return errorReply(id, kInvalidParams, "Unknown reference type: " + type);
  }
  Array offered;
  for (std::string& v : values) offered.emplace_back(std::move(v));
  // With 140 matching apps and 100 names returned, hasMore is true. For fixed choices the total is
  // the size of the list, so it is false.
  const bool more = total > static_cast<int64_t>(offered.size());
  return replyWith(id, Value(Object{{"completion", Value(Object{{"values", Value(std::move(offered))},
                                                                {"total", Value(total)},
                                                                {"hasMore", Value(more)}})}}));
}

}  // namespace velk::mcp
