// The MCP server: answers one message at a time — tools, prompts, resources
// and completions — in the protocol revision the client negotiated with
// initialize (before that, as 2024-11-05), or, for a request that names the
// stateless revision in its _meta, in that one (modern.h). Running it over
// standard input and output, with cancellation, is channel.h.
//
// Threads. A Server is used by one thread at a time (the channel's worker),
// and so is its one database connection. Only two things reach the
// connection from elsewhere: a DatabaseWatch hands out its address, and the
// reading thread calls Database::interrupt()/clearInterrupt() through it
// (atomic, safe while the object lives). The address stays valid because
// the server replaces or drops the connection only in answerRequest, before
// any watch of that request is told it, and a watch's holder forgets it
// when the request (or the pause) it was told for is over. The open
// subscriptions (subscriptions()) are the exception: the reading thread
// reaches them too, and they guard themselves.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/settings.h"
#include "db/database.h"
#include "mcp/message.h"
#include "mcp/modern.h"
#include "mcp/resources.h"
#include "mcp/revision.h"
#include "json/json.h"

namespace velk::mcp {

struct ServerInfo {
  std::string name;
  std::string title;
  std::string version;
  std::string description;
};

class Server {
 public:
  using LogFn = std::function<void(const std::string&)>;
  using SettingsFn = std::function<config::MCPSettings()>;
  using OpenFn = std::function<std::unique_ptr<db::Database>()>;
  // Told the connection a request is about to use, before any statement
  // runs on it, so that a cancellation can interrupt it.
  using DatabaseWatch = std::function<void(const db::Database&)>;

  Server(ServerInfo info, LogFn log, SettingsFn settings, OpenFn open);

  // The reply to one message: nothing for a notification or a batch of
  // them. Never throws: whatever fails on the way (out of memory included)
  // is answered as an internal error. The settings are read afresh for
  // every request.
  std::optional<Reply> answer(const Incoming& message, const DatabaseWatch& watch = {}) noexcept;

  // Uses a pause between requests: readies the shared connection, if one is
  // open, for the next tool call (db::Database::readAhead). `watch` is told
  // the connection first, so that the next request can interrupt the work.
  // False when it was interrupted, so that the work is still to do. Never
  // throws. Reads nothing where that would block the writer (see
  // db::JournalMode).
  bool useIdleTime(const DatabaseWatch& watch) noexcept;

  // The revision in force: the negotiated one, or 2024-11-05 before initialize.
  Revision revision() const { return revision_.value_or(Revision::V2024_11_05); }

  // The open subscriptions/listen requests of stateless clients: the
  // session cancels them and closes them when input ends.
  Subscriptions& subscriptions() { return subscriptions_; }
  // The server's identity as the stateless revision sends it in `_meta`.
  json::Value modernServerInfo() const;

 private:
  std::optional<Reply> answerMessage(const Incoming& message, const DatabaseWatch& watch);
  // How one request is answered: the revision's features, whether the client
  // reads the MCP Apps extension, and whether it is a stateless request.
  struct Dialect {
    Features features;
    bool apps;
    bool modern;
  };
  Dialect legacyDialect() const { return Dialect{featuresOf(revision()), apps_, false}; }
  Reply answerModern(const Incoming& request, const json::Value& params, const DatabaseWatch& watch);
  // The methods every revision shares.
  Reply answerMethod(const json::Value& id, const std::string& method, const json::Value& params,
                     const config::MCPSettings& settings, const DatabaseWatch& watch, const Dialect& dialect);
  json::Value capabilitiesFor(const Features& features, bool apps) const;
  json::Value instructions(const config::MCPSettings& settings) const;
  std::optional<Reply> answerBatch(const Incoming& batch, const DatabaseWatch& watch);
  Reply answerRequest(const Incoming& request, const DatabaseWatch& watch);
  json::Value initializeResult(const json::Value& params, const config::MCPSettings& settings);
  Reply callTool(const json::Value& id, const json::Value& params, const config::MCPSettings& settings,
                 const DatabaseWatch& watch, const Dialect& dialect);
  Reply getPrompt(const json::Value& id, const json::Value& params, const config::MCPSettings& settings);
  Reply readResource(const json::Value& id, const json::Value& params, const config::MCPSettings& settings,
                     const DatabaseWatch& watch, const Dialect& dialect);
  Reply complete(const json::Value& id, const json::Value& params, const config::MCPSettings& settings,
                 const DatabaseWatch& watch);
  const db::Database& sharedDatabase(const DatabaseWatch& watch);
  bool resourceOffered(const config::MCPSettings& settings, const ResourceSpec& resource, bool apps) const;

  ServerInfo info_;
  LogFn log_;
  SettingsFn settings_;
  OpenFn open_;
  std::optional<Revision> revision_;
  // Whether the client declared the MCP Apps extension (apps.h) at initialize.
  bool apps_ = false;
  // The one connection every request shares: opened on first use, dropped
  // while the server is switched off, retried after a failed open. Replaced
  // or dropped only at the start of a request (see Threads above).
  std::unique_ptr<db::Database> database_;
  Subscriptions subscriptions_;
};

}  // namespace velk::mcp
