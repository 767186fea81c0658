// The server end to end: the built binary fed with request lines.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "platform/json_io.h"
#include "support/fixture.h"

namespace velk::testing {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<json::Value> responses(const RunResult& r) {
  std::vector<json::Value> out;
  for (const auto& l : lines(r.out)) {
    auto v = json::parseOrNothing(l);
    EXPECT_TRUE(v) << l;
    if (v) out.push_back(std::move(*v));
  }
  return out;
}

class ServerTest : public ::testing::Test {
 protected:
  RunResult serve(const std::string& input, std::map<std::string, std::string> env = {}) {
    env.emplace("VELK_DATA_DIR", folder.path());
    env.emplace("VELK_MCP_SETTINGS_PATH", folder.file("no-settings.json"));
    env.emplace("VELK_MCP_ENABLED", "");
    env.emplace("VELK_DISABLED_TOOLS", "");
    return runBinary({}, input, env);
  }
  static std::string toolText(const json::Value& response) {
    return at(at(at(at(response, "result"), "content"), 0), "text").asString();
  }
  static bool isError(const json::Value& response) { return at(at(response, "result"), "isError").asBool(); }

  DataFolder folder;
};

TEST_F(ServerTest, AnswersTheProtocolMethods) {
  RunResult r = serve(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"x"}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":null,"method":"ping"})"
      "\n"
      R"({"jsonrpc":"2.0","id":"a","method":"ping"})"
      "\n"
      R"({"id":2,"method":"tools/list"})"
      "\n"
      R"({"id":3,"method":"shutdown"})"
      "\n"
      R"({"id":{"k":[1]}})"
      "\n"
      R"({"id":4,"method":"tools/frobnicate"})"
      "\n\n"
      R"({"id":5,"method":"ping"})");  // the last line has no line feed
  EXPECT_EQ(r.status, 0);
  auto rs = responses(r);
  ASSERT_EQ(rs.size(), 7u) << r.out;
  EXPECT_EQ(at(at(rs[0], "result"), "protocolVersion").asString(), "2024-11-05");
  EXPECT_EQ(at(at(at(rs[0], "result"), "serverInfo"), "name").asString(), "velk");
  EXPECT_EQ(at(at(at(rs[0], "result"), "serverInfo"), "version").asString(), "1.0.0");
  EXPECT_EQ(at(rs[1], "id").asString(), "a");
  EXPECT_TRUE(at(rs[1], "result").asObject().empty());
  EXPECT_EQ(at(at(rs[2], "result"), "tools").asArray().size(), 40u);
  EXPECT_TRUE(at(rs[3], "result").isNull());
  EXPECT_EQ(at(at(rs[4], "error"), "code").asInteger(), -32601);
  EXPECT_EQ(at(at(rs[4], "error"), "message").asString(), "Method not found: ");
  EXPECT_TRUE(at(rs[4], "id").isObject());  // echoed unchanged
  EXPECT_EQ(at(at(rs[5], "error"), "message").asString(), "Method not found: tools/frobnicate");
  EXPECT_EQ(at(rs[6], "id").asInteger(), 5);
  // Only the start-up line was logged: notifications are silent.
  EXPECT_EQ(r.err, "[velk-mcp] Starting \u2014 will read " + folder.file("dazizezere.db") + " on demand\n");
}

TEST_F(ServerTest, LogsMalformedLinesAndGoesOn) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  RunResult r = serve("[1,2]\n   \nnot json\n\xff\xfe\n" + deep + "\n" + std::string("{\"id\":1,\0\"x\"}", 14) +
                      "\n{\"id\":123456789012345678901234567890,\"method\":\"ping\"}\n{\"id\":7,\"method\":\"ping\"}\r\n");
  auto rs = responses(r);
  ASSERT_EQ(rs.size(), 2u) << r.out;
  EXPECT_TRUE(at(rs[0], "id").isReal());  // a number beyond 64 bits is still echoed
  EXPECT_EQ(at(rs[1], "id").asInteger(), 7);
  auto log = lines(r.err);
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[1], "[velk-mcp] Failed to parse JSON: [1,2]");
  EXPECT_EQ(log[2], "[velk-mcp] Failed to parse JSON:    ");
  EXPECT_EQ(log[3], "[velk-mcp] Failed to parse JSON: not json");
}

TEST_F(ServerTest, CallsToolsAndWrapsTheirText) {
  folder.add(Session{"https://example.org/a", 30, localTimestamp(1, "10:00:00"), "web_usage"});
  RunResult r = serve(
      R"({"id":1,"method":"tools/call","params":{"name":"raw_query","arguments":{"sql":"SELECT app_name FROM usage"}}})"
      "\n"
      R"({"id":2,"method":"tools/call","params":{"name":"get_nothing"}})"
      "\n"
      R"({"id":3,"method":"tools/call","params":{"name":"raw_query","arguments":"SELECT 1"}})"
      "\n"
      R"({"id":4,"method":"tools/call","params":{"name":"raw_query","arguments":{"sql":"DELETE FROM usage"}}})"
      "\n");
  auto rs = responses(r);
  ASSERT_EQ(rs.size(), 4u);
  EXPECT_FALSE(isError(rs[0]));
  // The tool's text travels inside one line, forward slashes escaped at both levels.
  EXPECT_NE(lines(r.out)[0].find(R"(https:\\\/\\\/example.org\\\/a)"), std::string::npos) << lines(r.out)[0];
  auto inner = json::parseOrNothing(toolText(rs[0]));
  ASSERT_TRUE(inner);
  EXPECT_EQ(at(at(at(*inner, "rows"), 0), "app_name").asString(), "https://example.org/a");
  EXPECT_NE(toolText(rs[0]).find('\n'), std::string::npos);  // pretty-printed inside

  EXPECT_TRUE(isError(rs[1]));
  EXPECT_EQ(toolText(rs[1]), "Error: Unknown tool: get_nothing");
  EXPECT_EQ(toolText(rs[2]), "Error: Missing required argument: sql");  // arguments not an object
  EXPECT_EQ(toolText(rs[3]), "Error: Only SELECT/WITH/EXPLAIN queries are allowed: DELETE FROM usage");
  // The database was opened once and kept.
  auto log = lines(r.err);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "[velk-mcp] Starting \u2014 reading " + folder.file("dazizezere.db"));
}

TEST_F(ServerTest, SettingsSwitchTheServerAndSingleTools) {
  const std::string input =
      R"({"id":1,"method":"tools/list"})"
      "\n"
      R"({"id":2,"method":"tools/call","params":{"name":"get_today"}})"
      "\n"
      R"({"id":3,"method":"tools/call","params":{"name":"no_such_tool"}})"
      "\n"
      R"({"id":4,"method":"ping"})"
      "\n";
  RunResult off = serve(input, {{"VELK_MCP_ENABLED", "off"}});
  auto rs = responses(off);
  ASSERT_EQ(rs.size(), 4u);
  EXPECT_TRUE(at(at(rs[0], "result"), "tools").asArray().empty());
  EXPECT_EQ(toolText(rs[1]), "Error: velk-mcp is turned off in velk settings.");
  EXPECT_EQ(toolText(rs[2]), "Error: velk-mcp is turned off in velk settings.");
  EXPECT_TRUE(at(rs[3], "result").isObject());
  EXPECT_EQ(off.err, "[velk-mcp] Server disabled in velk settings \u2014 returning no tools\n");

  RunResult some = serve(input, {{"VELK_DISABLED_TOOLS", "get_today, compare_periods"}});
  rs = responses(some);
  const auto& tools = at(at(rs[0], "result"), "tools").asArray();
  ASSERT_EQ(tools.size(), 38u);
  EXPECT_EQ(at(tools[1], "name").asString(), "get_range_totals");
  EXPECT_EQ(at(tools[2], "name").asString(), "get_top_apps");
  EXPECT_EQ(toolText(rs[1]), "Error: tool 'get_today' is disabled in velk settings.");
  auto log = lines(some.err);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], "[velk-mcp] Disabled tools: compare_periods, get_today");
  // The disabled call never opened the database; the unknown tool did.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].rfind("[velk-mcp] Starting \u2014 reading", 0), 0u);
}

TEST_F(ServerTest, SettingsFileIsReadForEveryRequest) {
  // The settings file names itself disabled only after the first request has
  // been answered: the server re-reads it for the second.
  const std::string settings = folder.file("settings.json");
  execSql(folder.file("dazizezere.db"), "SELECT 1");
  std::map<std::string, std::string> env{{"VELK_MCP_SETTINGS_PATH", settings}};
  FILE* f = std::fopen(settings.c_str(), "w");
  std::fputs(R"({"disabledTools": ["get_schema"], "enabled": true})", f);
  std::fclose(f);
  RunResult r = runBinary({}, R"({"id":1,"method":"tools/call","params":{"name":"get_schema"}})" "\n",
                          {{"VELK_DATA_DIR", folder.path()}, {"VELK_MCP_SETTINGS_PATH", settings}});
  auto rs = responses(r);
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(toolText(rs[0]), "Error: tool 'get_schema' is disabled in velk settings.");
}

TEST_F(ServerTest, MissingDatabaseIsReportedAndRetriedOnEveryCall) {
  DataFolder other;
  std::remove(other.file("dazizezere.db").c_str());
  const std::string call = R"({"id":1,"method":"tools/call","params":{"name":"get_schema"}})" "\n";
  RunResult r = runBinary({}, call + call,
                          {{"VELK_DATA_DIR", other.path()}, {"VELK_MCP_SETTINGS_PATH", other.file("none")}});
  auto rs = responses(r);
  ASSERT_EQ(rs.size(), 2u);
  for (const auto& response : rs) {
    EXPECT_TRUE(isError(response));
    EXPECT_EQ(toolText(response), "Error: Failed to open database at " + other.file("dazizezere.db") +
                                      ": unable to open database file");
  }
  EXPECT_EQ(lines(r.err).size(), 1u);  // never "Starting — reading"
  EXPECT_FALSE(std::ifstream(other.file("dazizezere.db")).good());  // nothing created
}

TEST_F(ServerTest, StopsWhenStandardOutputIsClosed) {
  const std::string cmd = std::string("printf '{\"id\":1,\"method\":\"ping\"}\\n' | VELK_DATA_DIR=") + folder.path() +
                          " " + VELK_BINARY + " >&- 2>/dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // an orderly stop, not a signal
}

}  // namespace
}  // namespace velk::testing
