#include "mcp/server.h"

#include "platform/json_io.h"
#include "platform/error.h"
#include "tools/catalog.h"
#include "tools/dispatch.h"

namespace velk::mcp {

using json::Array;
using json::Object;
using json::Value;

namespace {

// Built with moves, not initializer lists (which copy): a tool's text can be
// hundreds of megabytes.
Value toolResult(std::string text, bool isError) {
  Object content;
  content.emplace("type", Value("text"));
  content.emplace("text", Value(std::move(text)));
  Array contents;
  contents.emplace_back(std::move(content));
  Object result;
  result.emplace("content", Value(std::move(contents)));
  result.emplace("isError", Value(isError));
  return Value(std::move(result));
}

}  // namespace

Server::Server(ServerInfo info, WriteFn write, LogFn log, SettingsFn settings, OpenFn open)
    : info_(std::move(info)),
      write_(std::move(write)),
      log_(std::move(log)),
      settings_(std::move(settings)),
      open_(std::move(open)) {}

bool Server::writeResponse(const Value& message) {
  auto text = json::write(message, json::WriteOptions{.pretty = false, .escapeSlashes = true});
  if (!text) {
    log_("Failed to serialize response: a number is not finite");
    return true;
  }
  return write_(*text) && write_("\n");
}

bool Server::writeError(const Value& id, int code, const std::string& message) {
  return writeResponse(Value(Object{
      {"jsonrpc", Value("2.0")},
      {"id", id},
      {"error", Value(Object{{"code", Value(int64_t{code})}, {"message", Value(message)}})},
  }));
}

const db::Database& Server::sharedDatabase() {
  if (!database_) {
    database_ = open_();  // throws DatabaseError; the slot stays empty
    log_("Starting \u2014 reading " + database_->paths().mainDatabasePath);
  }
  return *database_;
}

Value Server::callToolResult(const Value& params, const config::MCPSettings& settings) {
  const Value* nameValue = params.find("name");
  const std::string name = nameValue && nameValue->isString() ? nameValue->asString() : std::string();
  const Value* arguments = params.find("arguments");
  if (arguments && !arguments->isObject()) arguments = nullptr;

  if (!settings.enabled) return toolResult("Error: velk-mcp is turned off in velk settings.", true);
  if (settings.isDisabled(name)) return toolResult("Error: tool '" + name + "' is disabled in velk settings.", true);
  try {
    const db::Database& db = sharedDatabase();
    return toolResult(tools::callTool(name, arguments, db), false);
  } catch (const Error& e) {
    return toolResult("Error: " + e.description(), true);
  } catch (const std::bad_alloc&) {
    return toolResult("Error: out of memory", true);
  } catch (const std::exception& e) {
    return toolResult(std::string("Error: ") + e.what(), true);
  }
}

bool Server::handleLine(std::string_view line) {
  auto parsed = json::parseOrNothing(line);
  if (!parsed || !parsed->isObject()) {
    log_("Failed to parse JSON: " + std::string(line));
    return true;
  }
  const Value& request = *parsed;
  const Value* methodValue = request.find("method");
  const std::string method = methodValue && methodValue->isString() ? methodValue->asString() : std::string();
  const Value* id = request.find("id");
  if (id == nullptr || id->isNull()) return true;  // a notification
  static const Value kEmptyParams{Object{}};
  const Value* params = request.find("params");
  if (params == nullptr || !params->isObject()) params = &kEmptyParams;

  const config::MCPSettings settings = settings_();
  if (!settings.enabled) database_.reset();

  Value result;
  if (method == "initialize") {
    result = Value(Object{
        {"protocolVersion", Value(info_.protocolVersion)},
        {"capabilities", Value(Object{{"tools", Value(Object{})}})},
        {"serverInfo", Value(Object{{"name", Value(info_.name)}, {"version", Value(info_.version)}})},
    });
  } else if (method == "tools/list") {
    Array listed;
    if (settings.enabled) {
      for (Value& entry : tools::toolCatalog()) {
        const Value* name = entry.find("name");
        if (name && name->isString() && settings.isDisabled(name->asString())) continue;
        listed.push_back(std::move(entry));
      }
    }
    result = Value(Object{{"tools", Value(std::move(listed))}});
  } else if (method == "tools/call") {
    result = callToolResult(*params, settings);
  } else if (method == "ping") {
    result = Value(Object{});
  } else if (method == "shutdown") {
    result = Value();
  } else {
    return writeError(*id, -32601, "Method not found: " + method);
  }
  Object response;
  response.emplace("jsonrpc", Value("2.0"));
  response.emplace("id", *id);
  response.emplace("result", std::move(result));
  return writeResponse(Value(std::move(response)));
}

}  // namespace velk::mcp
