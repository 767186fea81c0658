// The MCP server: one line of JSON-RPC 2.0 in, at most one response line out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "db/database.h"
#include "platform/json.h"

namespace velk::mcp {

struct ServerInfo {
  std::string protocolVersion;
  std::string name;
  std::string version;
};

class Server {
 public:
  using WriteFn = std::function<bool(std::string_view)>;  // false: output is gone
  using LogFn = std::function<void(const std::string&)>;
  using SettingsFn = std::function<config::MCPSettings()>;
  using OpenFn = std::function<std::unique_ptr<db::Database>()>;

  Server(ServerInfo info, WriteFn write, LogFn log, SettingsFn settings, OpenFn open);

  // Handles one non-empty line; never throws. Returns false only when the
  // response could not be written because standard output is gone.
  bool handleLine(std::string_view line);

 private:
  bool writeResponse(const json::Value& message);
  bool writeError(const json::Value& id, int code, const std::string& message);
  json::Value callToolResult(const json::Value& params, const config::MCPSettings& settings);
  const db::Database& sharedDatabase();

  ServerInfo info_;
  WriteFn write_;
  LogFn log_;
  SettingsFn settings_;
  OpenFn open_;
  // The one connection tool calls share: opened on first use, dropped while
  // the server is switched off, retried after a failed open.
  std::unique_ptr<db::Database> database_;
};

}  // namespace velk::mcp
