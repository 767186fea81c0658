// The server's line handler on a real data folder: every request line the
// fuzzer makes goes through parsing, settings, dispatch and the handlers.
//
// Input: request lines separated by line feeds, handled in order by one
// long-lived server as the read loop would feed them; only the first few, so
// that statements running up to their time budget cannot add up to a
// timeout.
#include <cmath>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "mcp/server.h"
#include "platform/json_io.h"
#include "tools/catalog.h"

namespace {

using velk::json::Value;

struct Captured {
  std::string output;
  bool serializeFailed = false;
};

Captured& captured() {
  static Captured c;
  return c;
}

velk::mcp::Server& server() {
  static velk::mcp::Server s(
      velk::mcp::ServerInfo{"2024-11-05", "velk", "1.0.0"},
      [](std::string_view bytes) {
        captured().output.append(bytes);
        return true;
      },
      [](const std::string& line) {
        if (line.rfind("Failed to serialize response", 0) == 0) captured().serializeFailed = true;
      },
      [] { return velk::config::MCPSettings{}; },
      [] { return std::make_unique<velk::db::Database>(velk::fuzz::fixturePaths(), velk::fuzz::fuzzLimits()); });
  return s;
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

// The tool result of tools/call: one text content, isError a boolean, and on
// success a JSON object that the writer could serialize.
void checkToolResult(const Value& result, const std::string& context) {
  const Value* content = result.find("content");
  const Value* isError = result.find("isError");
  FUZZ_CHECK(isError != nullptr && isError->isBool(), context);
  FUZZ_CHECK(content != nullptr && content->isArray() && content->asArray().size() == 1, context);
  const Value& item = content->asArray()[0];
  FUZZ_CHECK(isText(item.find("type"), "text"), context);
  const Value* text = item.find("text");
  FUZZ_CHECK(text != nullptr && text->isString(), context);
  if (isError->asBool()) {
    FUZZ_CHECK(text->asString().rfind("Error: ", 0) == 0, context);
    return;
  }
  const auto parsed = velk::json::parseOrNothing(text->asString());
  FUZZ_CHECK(parsed && parsed->isObject(), context);
  // What serializeResult answers when a result held a non-finite number.
  FUZZ_CHECK(!isText(parsed->find("error"), "Failed to serialize result"), context);
}

void checkResponse(std::string_view line) {
  const std::string output = std::move(captured().output);
  const bool serializeFailed = captured().serializeFailed;
  captured() = Captured{};
  const std::string context = "request: " + velk::fuzz::excerpt(line) + "\nresponse: " + velk::fuzz::excerpt(output);

  const auto request = velk::json::parseOrNothing(line);
  const Value* id = request && request->isObject() ? request->find("id") : nullptr;
  const bool answered = id != nullptr && !id->isNull();
  if (!answered || serializeFailed) {
    FUZZ_CHECK(output.empty(), context);
    // Only an id the writer cannot write (the reader turns 1e999 into an
    // infinity) may leave a request unanswered.
    FUZZ_CHECK(!serializeFailed || (answered && holdsNonFinite(*id)), context);
    return;
  }

  FUZZ_CHECK(!output.empty() && output.back() == '\n', context);
  FUZZ_CHECK(output.find('\n') == output.size() - 1, context);
  const auto response = velk::json::parseOrNothing(std::string_view(output).substr(0, output.size() - 1));
  FUZZ_CHECK(response && response->isObject(), context);
  FUZZ_CHECK(isText(response->find("jsonrpc"), "2.0"), context);
  const Value* echoed = response->find("id");
  FUZZ_CHECK(echoed != nullptr && compact(*echoed) == compact(*id), context);

  const Value* methodValue = request->find("method");
  const std::string method = methodValue && methodValue->isString() ? methodValue->asString() : "";
  const Value* result = response->find("result");
  const Value* error = response->find("error");
  FUZZ_CHECK((result == nullptr) != (error == nullptr), context);
  if (error != nullptr) {
    const Value* code = error->find("code");
    FUZZ_CHECK(code != nullptr && code->isInteger() && code->asInteger() == -32601, context);
    FUZZ_CHECK(isText(error->find("message"), "Method not found: " + method), context);
    return;
  }
  if (method == "tools/call") {
    checkToolResult(*result, context);
  } else if (method == "tools/list") {
    const Value* tools = result->find("tools");
    FUZZ_CHECK(tools != nullptr && tools->isArray() && tools->asArray().size() == velk::tools::toolSpecs().size(),
               context);
  } else if (method == "ping") {
    FUZZ_CHECK(result->isObject() && result->asObject().empty(), context);
  } else if (method == "shutdown") {
    FUZZ_CHECK(result->isNull(), context);
  } else {
    FUZZ_CHECK(method == "initialize" && isText(result->find("protocolVersion"), "2024-11-05"), context);
  }
}

}  // namespace

FUZZ_TARGET(server_line) {
  captured() = Captured{};
  constexpr int kMaxRequests = 8;
  int requests = 0;
  for (std::string line : velk::fuzz::splitAt(velk::fuzz::asText(data, size), "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (++requests > kMaxRequests) break;
    FUZZ_CHECK(server().handleLine(line), "handleLine reported lost output for: " + velk::fuzz::excerpt(line));
    checkResponse(line);
  }
  return 0;
}
