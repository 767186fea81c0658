// The server on a real data folder: every request line the fuzzer makes goes
// through framing, negotiation, settings, dispatch and the handlers.
//
// Input: request lines separated by line feeds, answered in order by one
// server as the session would (a fresh server for each input, so that the
// revision an initialize chose never leaks into the next input); only the
// first few, so that statements running up to their time budget cannot add
// up to a timeout.
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "mcp/message.h"
#include "mcp/server.h"
#include "json/json_io.h"
#include "tools/catalog.h"

namespace {

using velk::json::Value;

std::unique_ptr<velk::mcp::Server> newServer() {
  return std::make_unique<velk::mcp::Server>(
      velk::mcp::ServerInfo{"velk", "Velk", "1.0.0", "fuzzing"}, [](const std::string&) {},
      [] { return velk::config::MCPSettings{}; },
      [] { return std::make_unique<velk::db::Database>(velk::fuzz::fixturePaths(), velk::fuzz::fuzzLimits()); });
}

bool holdsNonFinite(const Value& v) {
  if (v.isReal()) return !std::isfinite(v.asReal());
  if (v.isArray()) {
    for (const Value& item : v.asArray()) {
      if (holdsNonFinite(item)) return true;
    }
  }
  if (v.isObject()) {
    for (const auto& [key, item] : v.asObject()) {
      if (holdsNonFinite(item)) return true;
    }
  }
  return false;
}

std::string compact(const Value& v) {
  return velk::json::write(v, velk::json::WriteOptions{.pretty = false, .escapeSlashes = true}).value_or("<unwritable>");
}

bool isText(const Value* v, std::string_view expected) {
  return v != nullptr && v->isString() && v->asString() == expected;
}

// The tool result of tools/call: the answer's text item (and a second one
// with notices), isError a boolean, and on success a JSON object that the
// writer could serialize, which is also the structured content when the
// revision has one.
void checkToolResult(const Value& result, bool structured, const std::string& context) {
  const Value* content = result.find("content");
  const Value* isError = result.find("isError");
  FUZZ_CHECK(isError != nullptr && isError->isBool(), context);
  FUZZ_CHECK(content != nullptr && content->isArray() && !content->asArray().empty() && content->asArray().size() <= 2,
             context);
  for (const Value& item : content->asArray()) {
    FUZZ_CHECK(isText(item.find("type"), "text"), context);
    const Value* text = item.find("text");
    FUZZ_CHECK(text != nullptr && text->isString(), context);
  }
  const std::string& text = content->asArray()[0].find("text")->asString();
  const Value* structuredContent = result.find("structuredContent");
  if (isError->asBool()) {
    FUZZ_CHECK(content->asArray().size() == 1 && text.rfind("Error: ", 0) == 0, context);
    FUZZ_CHECK(structuredContent == nullptr, context);
    return;
  }
  const auto parsed = velk::json::parseOrNothing(text);
  FUZZ_CHECK(parsed && parsed->isObject(), context);
  // What serializeResult answers when a result held a non-finite number.
  FUZZ_CHECK(!isText(parsed->find("error"), "Failed to serialize result"), context);
  FUZZ_CHECK((structuredContent != nullptr) == structured, context);
  if (structuredContent != nullptr) FUZZ_CHECK(compact(*structuredContent) == compact(*parsed), context);
}

bool usableId(const Value* id) { return id != nullptr && (id->isString() || id->isInteger() || id->isReal()); }

// One response object to one message.
void checkOne(const Value& message, const Value& response, bool structured, const std::string& context) {
  FUZZ_CHECK(response.isObject(), context);
  FUZZ_CHECK(isText(response.find("jsonrpc"), "2.0"), context);
  const Value* id = message.isObject() ? message.find("id") : nullptr;
  const Value* echoed = response.find("id");
  FUZZ_CHECK(echoed != nullptr, context);
  if (usableId(id)) {
    FUZZ_CHECK(compact(*echoed) == compact(*id), context);
  } else {
    FUZZ_CHECK(echoed->isNull(), context);
  }

  const Value* methodValue = message.isObject() ? message.find("method") : nullptr;
  const bool isRequest = usableId(id) && methodValue != nullptr && methodValue->isString();
  const std::string method = isRequest ? methodValue->asString() : "";
  const Value* result = response.find("result");
  const Value* error = response.find("error");
  FUZZ_CHECK((result == nullptr) != (error == nullptr), context);
  if (error != nullptr) {
    const Value* code = error->find("code");
    FUZZ_CHECK(code != nullptr && code->isInteger(), context);
    const int64_t c = code->asInteger();
    if (!isRequest) {
      FUZZ_CHECK(c == -32600 || c == -32700, context);
    } else if (c == -32601) {
      FUZZ_CHECK(isText(error->find("message"), "Method not found: " + method), context);
    } else {
      FUZZ_CHECK(c == -32602 || c == -32603 || c == -32002, context);
    }
    return;
  }
  FUZZ_CHECK(isRequest, context);
  if (method == "tools/call") {
    checkToolResult(*result, structured, context);
  } else if (method == "tools/list") {
    const Value* tools = result->find("tools");
    FUZZ_CHECK(tools != nullptr && tools->isArray() && tools->asArray().size() == velk::tools::toolSpecs().size(),
               context);
  } else if (method == "ping") {
    FUZZ_CHECK(result->isObject() && result->asObject().empty(), context);
  } else if (method == "shutdown") {
    FUZZ_CHECK(result->isNull(), context);
  } else if (method == "initialize") {
    const Value* version = result->find("protocolVersion");
    FUZZ_CHECK(version != nullptr && version->isString() &&
                   velk::mcp::revisionText(velk::mcp::negotiate(version->asString())) == version->asString(),
               context);
  } else {
    FUZZ_CHECK(result->isObject(), context);
  }
}

void checkReply(velk::mcp::Server& server, std::string_view line) {
  const velk::mcp::Revision before = server.revision();
  const velk::mcp::Incoming in = velk::mcp::readLine(line);
  const auto reply = server.answer(in);
  std::optional<std::string> output;
  if (reply) output = velk::mcp::serializeReply(*reply);
  const std::string context =
      "request: " + velk::fuzz::excerpt(line) + "\nresponse: " + velk::fuzz::excerpt(output.value_or("<none>"));

  const auto request = velk::json::parseOrNothing(line);
  const Value* id = request && request->isObject() ? request->find("id") : nullptr;
  const bool notification = request && request->isObject() && (id == nullptr || id->isNull()) &&
                            request->find("method") != nullptr && request->find("method")->isString();
  const bool batchTaken = request && request->isArray() && !request->asArray().empty() &&
                          velk::mcp::featuresOf(before).batches;
  if (notification || (batchTaken && !reply)) {
    FUZZ_CHECK(!reply, context);
    return;
  }
  FUZZ_CHECK(reply.has_value(), context);
  if (!output) {
    // Only an id the writer cannot write (the reader turns 1e999 into an
    // infinity) may leave a request unanswered.
    FUZZ_CHECK(request && holdsNonFinite(*request), context);
    return;
  }
  FUZZ_CHECK(output->find('\n') == std::string::npos, context);
  const auto response = velk::json::parseOrNothing(*output);
  FUZZ_CHECK(response.has_value(), context);
  const bool structured = velk::mcp::featuresOf(server.revision()).structuredResults;
  if (batchTaken) {
    FUZZ_CHECK(response->isArray(), context);
    return;
  }
  checkOne(request ? *request : Value(), *response, structured, context);
}

}  // namespace

FUZZ_TARGET(server_line) {
  auto server = newServer();
  constexpr int kMaxRequests = 8;
  int requests = 0;
  for (std::string line : velk::fuzz::splitAt(velk::fuzz::asText(data, size), "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (++requests > kMaxRequests) break;
    checkReply(*server, line);
  }
  return 0;
}
