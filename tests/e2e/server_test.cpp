// The server end to end: the built binary fed with request lines.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "json/json_io.h"
#include "platform/version.h"
#include "support/fixture.h"
#include "support/schema_check.h"
#include "tools/catalog.h"
#include "tools/dashboard.h"

namespace velk::testing {
namespace {

// A last piece without a line feed still counts as a line, and a closing line feed adds no empty
// entry: "a\nb" and "a\nb\n" both give two. Empty lines in the middle are kept, so the sizes
// checked below would notice a stray blank line in the output or the log.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// One value for each line of standard output, in the order the server wrote them. A line that is
// not JSON fails the test and is left out, which shifts the later ones down, so tests that index
// by position assert the size first. The answer to a batch is one line and so comes back as a
// single array value.
std::vector<json::Value> responses(const RunResult& r) {
  std::vector<json::Value> out;
  for (const auto& l : lines(r.out)) {
    auto v = json::parseOrNothing(l);
    EXPECT_TRUE(v) << l;
    if (v) out.push_back(std::move(*v));
  }
  return out;
}

// One request line.
std::string request(const std::string& id, const std::string& method, const std::string& params = "{}") {
  // The id and the params are pasted in as raw JSON: pass 1 for a number, and include the quotes
  // for a string. The line feed at the end is part of the result, so requests can be joined with +
  // into one input.
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + R"(","params":)" + params + "}\n";
}
std::string initialize(const std::string& version) {
  // Takes id 0, so tests number their own requests from 1 and find this answer with byId(rs, 0).
  // It declares no capabilities; a test that needs some writes its own initialize line.
  return request("0", "initialize", R"({"protocolVersion":")" + version + R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}})");
}

// Brings two values to the same layout so that they can be compared as text, whether or not the
// source was pretty-printed. A mismatch then shows both sides in the failure message.
std::string compact(const json::Value& v) { return *json::write(v, json::WriteOptions{}); }

// The response with that id; fails the test when there is none.
const json::Value& byId(const std::vector<json::Value>& rs, int64_t id) {
  // The result refers into the vector passed in, so that vector has to outlive it: keep the
  // responses in a variable first. When an id occurs twice, the first response wins.
  for (const auto& r : rs) {
    const json::Value* v = r.find("id");
    // The type is checked before the value is read, because responses may also carry null, string
    // or real ids; those are passed over.
    if (v && v->isInteger() && v->asInteger() == id) return r;
  }
  ADD_FAILURE() << "no response with id " << id;
  // Static, because a reference is returned and a local object would be gone by the time the
  // caller used it.
  static const json::Value kNone{json::Object{}};
  return kNone;
}

// The same search as byId, but a missing id is an ordinary answer here. Use it to check that a
// request got no response, where byId would fail the test.
bool hasId(const std::vector<json::Value>& rs, int64_t id) {
  for (const auto& r : rs) {
    const json::Value* v = r.find("id");
    if (v && v->isInteger() && v->asInteger() == id) return true;
  }
  return false;
}

// Each test gets a data folder of its own and runs the binary over the complete input. What a test
// examines is therefore the finished output, log and exit status, not a live exchange; anything
// that depends on order has to be arranged through the order of the input lines.
class ServerTest : public ::testing::Test {
 protected:
  RunResult serve(const std::string& input, std::map<std::string, std::string> env = {}) {
    // emplace leaves an existing key alone, so whatever a test passes in env wins over the
    // defaults here. With {{"VELK_MCP_ENABLED", "off"}} that value stays and only the other three
    // are filled in.
    env.emplace("VELK_DATA_DIR", folder.path());
    // A path inside the test's own folder, where no test creates a file of this name, so the tests
    // do not depend on settings kept elsewhere on the machine.
    env.emplace("VELK_MCP_SETTINGS_PATH", folder.file("no-settings.json"));
    env.emplace("VELK_MCP_ENABLED", "");
    env.emplace("VELK_DISABLED_TOOLS", "");
    return runBinary({}, input, env);
  }
  // Reads the first content item only. That is the tool's answer or its "Error: ..." text; notices
  // about the input come as a second item and are not included.
  static std::string toolText(const json::Value& response) {
    return at(at(at(at(response, "result"), "content"), 0), "text").asString();
  }
  // Meant for responses to tools/call. A failing tool is still a JSON-RPC result, with isError
  // set, whereas a protocol error carries "error" and has no result to look into.
  static bool isError(const json::Value& response) { return at(at(response, "result"), "isError").asBool(); }

  DataFolder folder;
};

// Some of these lines leave out "jsonrpc" and are answered all the same.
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
  // Nine messages and one blank line go in. The notification, the ping whose id is null and the
  // blank line get nothing, which leaves seven answers in input order; the indexes below rely on
  // that.
  ASSERT_EQ(rs.size(), 7u) << r.out;
  // An unknown revision is answered with the latest.
  EXPECT_EQ(at(at(rs[0], "result"), "protocolVersion").asString(), "2025-11-25");
  EXPECT_EQ(at(at(at(rs[0], "result"), "serverInfo"), "name").asString(), "velk");
  EXPECT_EQ(at(at(at(rs[0], "result"), "serverInfo"), "version").asString(), velk::kVersion);
  EXPECT_EQ(at(rs[1], "id").asString(), "a");
  EXPECT_TRUE(at(rs[1], "result").asObject().empty());
  // The size of the whole catalog. NegotiatesTheRevisionAndOffersWhatEachAllows expects the same
  // 40, and the settings test 38 with two tools disabled, so adding a tool means changing all
  // three.
  EXPECT_EQ(at(at(rs[2], "result"), "tools").asArray().size(), 40u);
  // shutdown is answered with an explicit null result, and the requests after it are still served.
  EXPECT_TRUE(at(rs[3], "result").isNull());
  // No method, and an id that is neither a string nor a number: not a request.
  EXPECT_EQ(at(at(rs[4], "error"), "code").asInteger(), -32600);
  EXPECT_EQ(at(at(rs[4], "error"), "message").asString(), "Invalid Request");
  EXPECT_TRUE(at(rs[4], "id").isNull());
  EXPECT_EQ(at(at(rs[5], "error"), "message").asString(), "Method not found: tools/frobnicate");
  // The answer to the request without a closing line feed: the end of input completes a line too.
  EXPECT_EQ(at(rs[6], "id").asInteger(), 5);
  // Only the start-up line was logged: notifications are silent.
  EXPECT_EQ(r.err, "[velk-mcp] Starting \u2014 will read " + folder.file("dazizezere.db") + " on demand\n");
}

TEST_F(ServerTest, LogsMalformedLinesAndGoesOn) {
  // 100000 nested arrays, well-formed but far too deep. The parser has to refuse them and leave
  // the server able to answer the lines that follow, which a stack overflow would not.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The length is passed explicitly because the literal holds a zero byte; built from the pointer
  // alone, the string would end after {"id":1, and the zero byte would never reach the server.
  RunResult r = serve("[1,2]\n   \nnot json\n\xff\xfe\n" + deep + "\n" + std::string("{\"id\":1,\0\"x\"}", 14) +
                      "\n{\"id\":123456789012345678901234567890,\"method\":\"ping\"}\n{\"id\":7,\"method\":\"ping\"}\r\n");
  auto rs = responses(r);
  // Each of the eight lines gets a response. The one made of three spaces counts as malformed,
  // unlike the truly empty line in AnswersTheProtocolMethods, which is passed over.
  ASSERT_EQ(rs.size(), 8u) << r.out;
  // A batch (before any revision that takes one), then five lines that are
  // not JSON, among them one nested too deeply.
  const int64_t codes[] = {-32600, -32700, -32700, -32700, -32700, -32700};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(at(at(rs[i], "error"), "code").asInteger(), codes[i]) << i;
    EXPECT_TRUE(at(rs[i], "id").isNull()) << i;
  }
  EXPECT_TRUE(at(rs[6], "id").isReal());  // a number beyond 64 bits is still echoed
  // This request ended in a carriage return and a line feed, so the carriage return must not spoil
  // the parse.
  EXPECT_EQ(at(rs[7], "id").asInteger(), 7);
  auto log = lines(r.err);
  // The start-up line and one for each of the six refused lines; the two pings are not logged. The
  // batch is logged with the same words as broken JSON although its response has the code for an
  // invalid request.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[1], "[velk-mcp] Failed to parse JSON: [1,2]");
  EXPECT_EQ(log[2], "[velk-mcp] Failed to parse JSON:    ");
  EXPECT_EQ(log[3], "[velk-mcp] Failed to parse JSON: not json");
}

TEST_F(ServerTest, CallsToolsAndWrapsTheirText) {
  // A web page rather than an app. Its address supplies the forward slashes that the escaping
  // check needs, and the query below finds it in the usage table.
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
  // The text is JSON inside JSON, so it is parsed twice. In the output line a slash appears as
  // \\\/; responses() turned that into \/, and this parse turns it into a plain slash.
  auto inner = json::parseOrNothing(toolText(rs[0]));
  ASSERT_TRUE(inner);
  EXPECT_EQ(at(at(at(*inner, "rows"), 0), "app_name").asString(), "https://example.org/a");
  EXPECT_NE(toolText(rs[0]).find('\n'), std::string::npos);  // pretty-printed inside

  // An unknown tool is reported as a tool result with isError, not as a JSON-RPC error, in
  // contrast to an unknown method.
  EXPECT_TRUE(isError(rs[1]));
  EXPECT_EQ(toolText(rs[1]), "Error: Unknown tool: get_nothing");
  EXPECT_EQ(toolText(rs[2]), "Error: Missing required argument: sql");  // arguments not an object
  EXPECT_EQ(toolText(rs[3]), "Error: Only SELECT/WITH/EXPLAIN queries are allowed: DELETE FROM usage");
  // The database was opened once and kept.
  auto log = lines(r.err);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "[velk-mcp] Starting \u2014 reading " + folder.file("dazizezere.db"));
}

// Both runs get the same input, so each difference between them comes from the environment alone.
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
  // The switch is looked at before the tool's name: even a tool that does not exist gets the
  // "turned off" text instead of "Unknown tool".
  EXPECT_EQ(toolText(rs[2]), "Error: velk-mcp is turned off in velk settings.");
  // Only the tools are switched off; the protocol itself goes on answering.
  EXPECT_TRUE(at(rs[3], "result").isObject());
  // The whole log, compared exactly: the notice takes the place of the usual start-up line, and
  // the refused calls add nothing.
  EXPECT_EQ(off.err, "[velk-mcp] Server disabled in velk settings \u2014 returning no tools\n");

  RunResult some = serve(input, {{"VELK_DISABLED_TOOLS", "get_today, compare_periods"}});
  rs = responses(some);
  const auto& tools = at(at(rs[0], "result"), "tools").asArray();
  // The 40 tools less the two disabled ones.
  ASSERT_EQ(tools.size(), 38u);
  // The remaining tools keep their order and close up. get_top_apps has index 3 in the full list
  // and 2 here, since one of the disabled tools stood before it.
  EXPECT_EQ(at(tools[1], "name").asString(), "get_range_totals");
  EXPECT_EQ(at(tools[2], "name").asString(), "get_top_apps");
  EXPECT_EQ(toolText(rs[1]), "Error: tool 'get_today' is disabled in velk settings.");
  auto log = lines(some.err);
  // Guards the access to log[1]; the exact number of lines is checked further down.
  ASSERT_GE(log.size(), 2u);
  // The names come out sorted, not in the order of the setting, which has get_today first. The
  // blank after its comma is not taken as part of a name.
  EXPECT_EQ(log[1], "[velk-mcp] Disabled tools: compare_periods, get_today");
  // The disabled call never opened the database; the unknown tool did.
  ASSERT_EQ(log.size(), 3u);
  // rfind with position 0 can match only at the very start, so comparing it with 0 tests for a
  // prefix. The same idiom is used wherever the rest of a text may vary.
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
  // Closing writes out the buffered text, so it has to come before the binary is started;
  // otherwise the server could find an empty file.
  std::fclose(f);
  // Calls runBinary directly, because serve would also set VELK_MCP_ENABLED and
  // VELK_DISABLED_TOOLS. Here the settings file alone says which tool is disabled.
  RunResult r = runBinary({}, R"({"id":1,"method":"tools/call","params":{"name":"get_schema"}})" "\n",
                          {{"VELK_DATA_DIR", folder.path()}, {"VELK_MCP_SETTINGS_PATH", settings}});
  auto rs = responses(r);
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(toolText(rs[0]), "Error: tool 'get_schema' is disabled in velk settings.");
}

TEST_F(ServerTest, MissingDatabaseIsReportedAndRetriedOnEveryCall) {
  DataFolder other;
  // Takes away the database but leaves the folder, so what fails is opening the file and not
  // finding the directory.
  std::remove(other.file("dazizezere.db").c_str());
  const std::string call = R"({"id":1,"method":"tools/call","params":{"name":"get_schema"}})" "\n";
  // The same line twice, with the same id. Both calls have to fail in the same way, so the
  // responses are looked at one by one; byId would find only the first.
  RunResult r = runBinary({}, call + call,
                          {{"VELK_DATA_DIR", other.path()}, {"VELK_MCP_SETTINGS_PATH", other.file("none")}});
  auto rs = responses(r);
  ASSERT_EQ(rs.size(), 2u);
  for (const auto& response : rs) {
    EXPECT_TRUE(isError(response));
    EXPECT_EQ(toolText(response).rfind("Error: Failed to open database at " + other.file("dazizezere.db") +
                                           ": unable to open database file. VELK_DATA_DIR names " + other.path(),
                                       0),
              0u)
        << toolText(response);
  }
  EXPECT_EQ(lines(r.err).size(), 1u);  // never "Starting — reading"
  EXPECT_FALSE(std::ifstream(other.file("dazizezere.db")).good());  // nothing created
}

TEST_F(ServerTest, StopsWhenStandardOutputIsClosed) {
  // Goes through a shell because standard output has to be closed, which >&- does, while runBinary
  // captures it. The piped ping matters: it gives the server a response to write, and the closed
  // descriptor shows when it tries to.
  const std::string cmd = std::string("printf '{\"id\":1,\"method\":\"ping\"}\\n' | VELK_DATA_DIR=") + folder.path() +
                          " " + VELK_BINARY + " >&- 2>/dev/null";
  const int status = std::system(cmd.c_str());
  // system returns a wait status, not an exit code, so it has to be taken apart first. The shell
  // passes on the status of the last command in the pipe, which is the server; had a signal killed
  // it, the shell would report 128 plus the signal's number instead of 1.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // an orderly stop, not a signal
}

// Each row is one session. A client that never sends initialize is served in the same shape as one
// on 2024-11-05, and a revision the server does not know, such as 2099-01-01, gets the latest.
TEST_F(ServerTest, NegotiatesTheRevisionAndOffersWhatEachAllows) {
  folder.add(Session{"com.apple.Safari", 60, localTimestamp(0, "08:00:00")});
  struct Case {
    const char* requested;  // null: no initialize at all
    const char* answered;
    // What the answered revision allows. hints stands for the annotations and also for the
    // default, minimum and maximum in the input schemas; titles covers tools and prompts;
    // structured covers outputSchema in the list as well as structuredContent in a result.
    bool completions, serverTitle, serverDescription, hints, titles, structured;
  } cases[] = {
      {nullptr, nullptr, false, false, false, false, false, false},
      {"2024-11-05", "2024-11-05", false, false, false, false, false, false},
      {"2025-03-26", "2025-03-26", true, false, false, true, false, false},
      {"2025-06-18", "2025-06-18", true, true, false, true, true, true},
      {"2025-11-25", "2025-11-25", true, true, true, true, true, true},
      {"2099-01-01", "2025-11-25", true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested ? c.requested : "no initialize");
    RunResult r = serve((c.requested ? initialize(c.requested) : std::string()) + request("1", "tools/list") +
                        request("2", "tools/call", R"({"name":"get_top_apps","arguments":{"limit":3}})") +
                        request("3", "prompts/list") + request("4", "tools/call", R"({"name":"nope"})"));
    auto rs = responses(r);
    if (c.requested) {
      const json::Value& init = at(byId(rs, 0), "result");
      EXPECT_EQ(at(init, "protocolVersion").asString(), c.answered);
      EXPECT_TRUE(at(init, "instructions").isString());
      const json::Value& caps = at(init, "capabilities");
      for (const char* cap : {"tools", "prompts", "resources"}) EXPECT_TRUE(caps.find(cap)) << cap;
      EXPECT_EQ(caps.find("completions") != nullptr, c.completions);
      // Comparing the number of entries catches a capability that the checks above do not name:
      // tools, prompts and resources make three, completions the fourth.
      EXPECT_EQ(caps.asObject().size(), c.completions ? 4u : 3u);  // nothing announced that is not there
      const json::Value& info = at(init, "serverInfo");
      EXPECT_EQ(at(info, "name").asString(), "velk");
      EXPECT_EQ(info.find("title") != nullptr, c.serverTitle);
      EXPECT_EQ(info.find("description") != nullptr, c.serverDescription);
    }
    const json::Array& tools = at(at(byId(rs, 1), "result"), "tools").asArray();
    ASSERT_EQ(tools.size(), 40u);
    for (const json::Value& tool : tools) {
      const std::string name = at(tool, "name").asString();
      EXPECT_EQ(tool.find("title") != nullptr, c.titles) << name;
      EXPECT_EQ(tool.find("outputSchema") != nullptr, c.structured) << name;
      const json::Value* hints = tool.find("annotations");
      ASSERT_EQ(hints != nullptr, c.hints) << name;
      if (hints) {
        EXPECT_TRUE(at(*hints, "readOnlyHint").asBool());
        EXPECT_FALSE(at(*hints, "destructiveHint").asBool());
        EXPECT_TRUE(at(*hints, "idempotentHint").asBool());
        EXPECT_FALSE(at(*hints, "openWorldHint").asBool());
      }
      if (!c.hints) {
        // The original shape, which a 2024-11-05 client keeps.
        EXPECT_EQ(tool.asObject().size(), 3u) << name;
        // Exactly two members for each property, so a limit that gained a default or a maximum
        // would be noticed here for the oldest shape.
        for (const auto& [prop, def] : at(at(tool, "inputSchema"), "properties").asObject()) {
          EXPECT_EQ(def.asObject().size(), 2u) << name << "." << prop;
        }
      }
    }
    // Found by position, so this index has to follow if the catalog is reordered before
    // get_top_apps.
    const json::Value& limit = at(at(at(tools[3], "inputSchema"), "properties"), "limit");  // get_top_apps
    EXPECT_EQ(limit.find("maximum") != nullptr, c.hints);
    if (c.hints) {
      EXPECT_EQ(num(at(limit, "default")), 25);
      EXPECT_EQ(num(at(limit, "minimum")), 1);
      EXPECT_EQ(num(at(limit, "maximum")), 500);
    }

    const json::Value& call = at(byId(rs, 2), "result");
    EXPECT_FALSE(at(call, "isError").asBool());
    ASSERT_EQ(call.find("structuredContent") != nullptr, c.structured);
    if (c.structured) {
      auto text = json::parseOrNothing(at(at(at(call, "content"), 0), "text").asString());
      ASSERT_TRUE(text);
      // The text is pretty-printed while the structured content is part of the response line, so
      // both are written out in the same way before being compared.
      EXPECT_EQ(compact(at(call, "structuredContent")), compact(*text));
    }
    const json::Array& prompts = at(at(byId(rs, 3), "result"), "prompts").asArray();
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts[0].find("title") != nullptr, c.titles);
    // Errors stay text results without structured content.
    const json::Value& failed = at(byId(rs, 4), "result");
    EXPECT_TRUE(at(failed, "isError").asBool());
    EXPECT_EQ(failed.find("structuredContent"), nullptr);
  }
}

TEST_F(ServerTest, EveryToolsStructuredContentIsItsTextAndFitsItsSchema) {
  // Apps, a web page, a category and the input tables, so that the tools have something to report.
  // An empty list would fit its schema without testing the schema of its items.
  folder.add({Session{"com.apple.Safari", 120, localTimestamp(0, "08:00:00")},
              Session{"com.apple.Terminal", 30, localTimestamp(1, "21:00:00")},
              Session{"https://example.org/a", 45, localTimestamp(2, "10:00:00"), "web_usage"}})
      .categories({{"com.apple.Safari", "Browsing"}})
      .inputTables();
  std::string input = initialize("2025-11-25") + request("1", "tools/list");
  std::vector<std::string> names;
  // The names come from the catalog itself, so a new tool is covered without touching this test.
  // One that cannot run without arguments needs a line of its own in the loop below, like
  // get_app_detail and raw_query.
  for (const auto& spec : tools::toolSpecs()) names.push_back(spec.name);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string arguments = "{}";
    if (names[i] == "get_app_detail") arguments = R"({"app_name":"Safari"})";
    if (names[i] == "raw_query") arguments = R"({"sql":"SELECT app_name, duration_seconds FROM usage"})";
    // Ids from 100 up stay clear of 0 and 1, used above, and lead back to the tool: the response
    // to names[i] has id 100 + i.
    input += request(std::to_string(100 + i), "tools/call", R"({"name":")" + names[i] + R"(","arguments":)" + arguments + "}");
  }
  auto rs = responses(serve(input));
  const json::Array& tools = at(at(byId(rs, 1), "result"), "tools").asArray();
  ASSERT_EQ(tools.size(), names.size());
  // names[i] and tools[i] are taken to be the same tool, which holds as long as tools/list keeps
  // the order of the catalog.
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const json::Value& result = at(byId(rs, static_cast<int64_t>(100 + i)), "result");
    // Stops at the first tool that fails and prints its error text, since a failed call has no
    // structured content to go on with.
    ASSERT_FALSE(at(result, "isError").asBool()) << at(at(at(result, "content"), 0), "text").asString();
    auto text = json::parseOrNothing(at(at(at(result, "content"), 0), "text").asString());
    ASSERT_TRUE(text);
    EXPECT_EQ(compact(at(result, "structuredContent")), compact(*text));
    // Each fault is recorded as a failure of its own, so one run shows what is wrong across all
    // the tools.
    for (const auto& fault : schemaViolations(at(tools[i], "outputSchema"), at(result, "structuredContent"), true)) {
      ADD_FAILURE() << fault;
    }
  }
}

TEST_F(ServerTest, AnswersJsonRpcErrorsWithTheirCodes) {
  struct Case {
    const char* line;
    std::optional<int64_t> code;  // nothing: a result; no entry at all for lines that get no response
    const char* id;               // the id as JSON
  };
  // The id is echoed whenever it is a string or a number, even if the request is refused: {"id":4}
  // gets 4 back, {"id":true} gets null. The lists take no cursor, so "next" and the empty string
  // are both refused, while null counts as leaving it out.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", std::nullopt, "1"},
      {R"(not json)", -32700, "null"},
      {R"({"id":2,"method":"ping")", -32700, "null"},
      {R"(42)", -32600, "null"},
      {R"("ping")", -32600, "null"},
      {R"(null)", -32600, "null"},
      {R"([])", -32600, "null"},
      {R"([{"id":3,"method":"ping"}])", -32600, "null"},  // no batches before a revision that takes them
      {R"({})", -32600, "null"},
      {R"({"id":4})", -32600, "4"},
      {R"({"id":"five","method":7})", -32600, "\"five\""},
      {R"({"id":true,"method":"ping"})", -32600, "null"},
      {R"({"id":[6],"method":"ping"})", -32600, "null"},
      {R"({"id":7,"method":"nope/nothing"})", -32601, "7"},
      {R"({"id":8,"method":"tools/list","params":{"cursor":"next"}})", -32602, "8"},
      {R"({"id":9,"method":"prompts/list","params":{"cursor":"next"}})", -32602, "9"},
      {R"({"id":10,"method":"resources/list","params":{"cursor":""}})", -32602, "10"},
      {R"({"id":11,"method":"tools/list","params":{"cursor":null}})", std::nullopt, "11"},
  };
  std::string input;
  for (const Case& c : cases) input += std::string(c.line) + "\n";
  // Notifications: never a response.
  input += R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" R"({"id":null,"method":"ping"})" "\n";
  RunResult r = serve(input);
  auto rs = responses(r);
  // One response for each case and none for the two notifications. The loop below pairs responses
  // with cases by position, so it needs the sizes to agree.
  ASSERT_EQ(rs.size(), std::size(cases)) << r.out;
  for (size_t i = 0; i < rs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.line);
    EXPECT_EQ(at(rs[i], "jsonrpc").asString(), "2.0");
    EXPECT_EQ(compact(at(rs[i], "id")), c.id);
    if (c.code) {
      EXPECT_EQ(at(at(rs[i], "error"), "code").asInteger(), *c.code);
      // An error response must not carry a result as well.
      EXPECT_EQ(rs[i].find("result"), nullptr);
    } else {
      EXPECT_TRUE(rs[i].find("result"));
    }
  }
}

TEST_F(ServerTest, TakesBatchesOnlyIn20250326) {
  // Four entries: a ping, a notification, an unknown method and a bare 5 that is not a request at
  // all. The notification drops out, which leaves three answers.
  const std::string batch =
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},)"
      R"({"jsonrpc":"2.0","id":2,"method":"nope"},5])" "\n";
  // Nothing in this batch is to be answered, so the server must write no line for it, not even an
  // empty array.
  const std::string notificationsOnly = R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])" "\n";

  RunResult r = serve(initialize("2025-03-26") + batch + notificationsOnly + request("3", "ping"));
  // Split into lines rather than parsed, as the point is how many lines were written. An answer to
  // the second batch would make four.
  auto lines_ = lines(r.out);
  ASSERT_EQ(lines_.size(), 3u) << r.out;  // initialize, the batch's one line, the ping
  auto answers = json::parseOrNothing(lines_[1]);
  ASSERT_TRUE(answers && answers->isArray()) << lines_[1];
  const json::Array& a = answers->asArray();
  // The answers keep the order of the batch: id 1, id 2, then the bare 5, which has no id and is
  // answered with null.
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(at(a[0], "id").asInteger(), 1);
  EXPECT_TRUE(at(a[0], "result").isObject());
  EXPECT_EQ(at(at(a[1], "error"), "code").asInteger(), -32601);
  EXPECT_EQ(at(at(a[2], "error"), "code").asInteger(), -32600);
  EXPECT_TRUE(at(a[2], "id").isNull());

  for (const char* version : {"2024-11-05", "2025-06-18", "2025-11-25"}) {
    auto rs = responses(serve(initialize(version) + batch));
    // The answer to initialize and a single error for the whole array: outside 2025-03-26 its
    // entries are not looked at one by one, so neither id 1 nor id 2 is answered.
    ASSERT_EQ(rs.size(), 2u) << version;
    EXPECT_EQ(at(at(rs[1], "error"), "code").asInteger(), -32600) << version;
    EXPECT_TRUE(at(rs[1], "id").isNull());
  }
}

TEST_F(ServerTest, PromptsAreRenderedAndTheirArgumentsCompleted) {
  // Two apps whose names contain "sl", one without it, and a web page that contains it and has by
  // far the most time. If pages were counted as apps, slack.com would head the completions.
  folder.add({Session{"com.tinyspeck.slackmacgap", 600, localTimestamp(0, "09:00:00")},
              Session{"com.slackware.viewer", 60, localTimestamp(0, "10:00:00")},
              Session{"com.apple.Safari", 900, localTimestamp(0, "11:00:00")},
              Session{"https://slack.com/x", 9000, localTimestamp(0, "12:00:00"), "web_usage"}});
  // Typed in capitals while the stored names are in small letters, so the match has to ignore
  // case.
  const std::string completeApp = R"({"ref":{"type":"ref/prompt","name":"app_in_depth"},"argument":{"name":"app","value":"SL"}})";
  RunResult r = serve(
      initialize("2025-11-25") + request("1", "prompts/list") +
      request("2", "prompts/get", R"({"name":"app_in_depth","arguments":{"app":"Slack"}})") +
      request("3", "prompts/get", R"({"name":"app_in_depth"})") +
      request("4", "prompts/get", R"({"name":"nope"})") +
      request("5", "prompts/get", R"({"name":"focus_report","arguments":{"since":7}})") +
      request("6", "completion/complete", completeApp) +
      request("7", "completion/complete",
              R"({"ref":{"type":"ref/prompt","name":"period_against_last"},"argument":{"name":"period","value":"m"}})") +
      request("8", "completion/complete", R"({"ref":{"type":"ref/prompt","name":"nope"},"argument":{"name":"x","value":""}})") +
      request("9", "prompts/get", R"({"name":"weekly_review"})") +
      request("10", "prompts/get", R"({"name":"period_against_last","arguments":{"period":"fortnight"}})") +
      request("11", "prompts/get", R"({"name":"period_against_last","arguments":{"period":"Month"}})"));
  auto rs = responses(r);
  const json::Array& prompts = at(at(byId(rs, 1), "result"), "prompts").asArray();
  EXPECT_EQ(texts(json::Value(prompts), "name"),
            (std::vector<std::string>{"weekly_review", "focus_report", "period_against_last", "app_in_depth",
                                      "typing_and_mouse"}));
  const json::Value& app = prompts[3];
  EXPECT_EQ(at(at(at(app, "arguments"), 0), "name").asString(), "app");
  EXPECT_TRUE(at(at(at(app, "arguments"), 0), "required").asBool());

  const json::Value& got = at(byId(rs, 2), "result");
  const json::Value& message = at(at(got, "messages"), 0);
  EXPECT_EQ(at(message, "role").asString(), "user");
  const std::string text = at(at(message, "content"), "text").asString();
  // The request gave no since, so the 30d in the text is the prompt's own default.
  EXPECT_NE(text.find("get_app_detail with app_name \"Slack\" and since 30d"), std::string::npos) << text;
  EXPECT_EQ(text.find('{'), std::string::npos) << text;  // every placeholder filled

  // In order: a required argument left out, an unknown prompt, a number where a string belongs, a
  // completion for an unknown prompt, and a period outside its fixed set.
  for (int64_t id : {3, 4, 5, 8, 10}) EXPECT_EQ(at(at(byId(rs, id), "error"), "code").asInteger(), -32602) << id;
  // A value outside a fixed set is refused with the accepted ones, never
  // turned into a range that does not exist (this_fortnight).
  EXPECT_EQ(at(at(byId(rs, 10), "error"), "message").asString(),
            "period: \"fortnight\" is not one of week, month, year");
  const std::string month =
      at(at(at(at(at(byId(rs, 11), "result"), "messages"), 0), "content"), "text").asString();
  // The request said "Month": the value is matched without regard to case and then turned into the
  // range word this_month.
  EXPECT_NE(month.find("current_since this_month"), std::string::npos) << month;
  // App names that hold what was typed, most used first; web pages are no apps.
  const json::Value& apps = at(at(byId(rs, 6), "result"), "completion");
  std::vector<std::string> values;
  for (const auto& v : at(apps, "values").asArray()) values.push_back(v.asString());
  EXPECT_EQ(values, (std::vector<std::string>{"com.tinyspeck.slackmacgap", "com.slackware.viewer"}));
  EXPECT_EQ(num(at(apps, "total")), 2);
  EXPECT_FALSE(at(apps, "hasMore").asBool());
  const json::Value& periods = at(at(at(byId(rs, 7), "result"), "completion"), "values");
  // Of week, month and year only month matches "m".
  ASSERT_EQ(periods.asArray().size(), 1u);
  EXPECT_EQ(periods.asArray()[0].asString(), "month");

  // Each prompt names only catalog tools, all of which it declares.
  const std::string weekly = at(at(at(at(at(byId(rs, 9), "result"), "messages"), 0), "content"), "text").asString();
  for (const char* tool : {"get_range_totals", "get_top_apps", "get_top_categories", "get_daily_trend", "compare_periods"}) {
    EXPECT_NE(weekly.find(tool), std::string::npos) << tool;
  }
}

TEST_F(ServerTest, ResourcesAreTheSchemaAndTheGuide) {
  RunResult r = serve(initialize("2025-06-18") + request("1", "resources/list") +
                      request("2", "resources/read", R"({"uri":"velk://schema"})") +
                      request("3", "resources/read", R"({"uri":"velk://guide"})") +
                      request("4", "resources/read", R"({"uri":"velk://nothing"})") +
                      request("5", "tools/call", R"({"name":"get_schema"})") +
                      request("6", "resources/templates/list"));
  auto rs = responses(r);
  const json::Array& listed = at(at(byId(rs, 1), "result"), "resources").asArray();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(at(listed[0], "uri").asString(), "velk://schema");
  EXPECT_EQ(at(listed[0], "mimeType").asString(), "application/json");
  EXPECT_EQ(at(listed[1], "uri").asString(), "velk://guide");
  EXPECT_EQ(at(listed[1], "mimeType").asString(), "text/markdown");
  EXPECT_TRUE(at(listed[1], "title").isString());

  const json::Value& schema = at(at(at(byId(rs, 2), "result"), "contents"), 0);
  EXPECT_EQ(at(schema, "uri").asString(), "velk://schema");
  // The resource and the tool must not drift apart: a client gets the same schema by either way.
  EXPECT_EQ(at(schema, "text").asString(), toolText(byId(rs, 5)));  // the same JSON as get_schema
  const json::Value& guide = at(at(at(byId(rs, 3), "result"), "contents"), 0);
  // The guide is the very text that initialize sends as instructions, so a change to one has to
  // show in the other.
  EXPECT_EQ(at(guide, "text").asString(), at(at(byId(rs, 0), "result"), "instructions").asString());
  EXPECT_EQ(at(at(byId(rs, 4), "error"), "code").asInteger(), -32002);
  // There are no templates, yet the method is known: it answers with an empty list, not with
  // "Method not found".
  EXPECT_TRUE(at(at(byId(rs, 6), "result"), "resourceTemplates").asArray().empty());
}

// The dashboard page is offered only to a client that declared the MCP Apps
// extension; any other client sees exactly what it saw before the page.
TEST_F(ServerTest, DashboardIsOfferedOnlyToClientsWithTheAppsExtension) {
  const std::string apps = R"({"extensions":{"io.modelcontextprotocol/ui":{"mimeTypes":["text/html;profile=mcp-app"]}}})";
  // Differs from the one above only by the missing profile. Plain text/html does not count as
  // support for the page, so this client must be treated like one that declared nothing.
  const std::string otherType = R"({"extensions":{"io.modelcontextprotocol/ui":{"mimeTypes":["text/html"]}}})";
  // Starts a new server for each set of capabilities and sends it the same requests under the same
  // ids, so two sessions can be compared response by response.
  const auto session = [&](const std::string& capabilities) {
    return responses(serve(
        request("0", "initialize",
                R"({"protocolVersion":"2025-11-25","capabilities":)" + capabilities + R"(,"clientInfo":{"name":"t","version":"1"}})") +
        request("1", "tools/list") + request("2", "resources/list") +
        request("3", "resources/read", R"({"uri":"ui://velk/dashboard"})") +
        request("4", "tools/call", R"({"name":"get_top_apps","arguments":{"since":"all","limit":3}})")));
  };
  const auto plain = session("{}");
  const auto withApps = session(apps);

  for (const std::string& capabilities : {otherType, std::string(R"({"extensions":{}})")}) {
    const auto without = session(capabilities);
    // Compares the complete responses, so the refusal of the page in response 3 has to be word for
    // word the same as well.
    for (int64_t id : {1, 2, 3}) EXPECT_EQ(compact(byId(without, id)), compact(byId(plain, id))) << capabilities << " " << id;
    EXPECT_EQ(compact(at(byId(without, 0), "result")), compact(at(byId(plain, 0), "result"))) << capabilities;
  }
  EXPECT_EQ(at(at(byId(plain, 3), "error"), "code").asInteger(), -32002);
  EXPECT_EQ(at(at(byId(plain, 0), "result"), "capabilities").find("extensions"), nullptr);
  EXPECT_TRUE(at(at(at(at(byId(withApps, 0), "result"), "capabilities"), "extensions"), "io.modelcontextprotocol/ui").isObject());

  // The chart-shaped tools point at the page; every entry is otherwise unchanged.
  const json::Array& before = at(at(byId(plain, 1), "result"), "tools").asArray();
  const json::Array& after = at(at(byId(withApps, 1), "result"), "tools").asArray();
  // The loop walks both lists with one index, so their sizes must agree first.
  ASSERT_EQ(before.size(), after.size());
  const std::vector<std::string>& drawn = tools::dashboardTools();
  size_t pointing = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    const std::string name = at(before[i], "name").asString();
    // A copy, because _meta is erased from it further down before the comparison.
    json::Value entry = after[i];
    // Points into entry, so it must not be used once _meta has been erased.
    const json::Value* meta = entry.find("_meta");
    if (std::find(drawn.begin(), drawn.end(), name) == drawn.end()) {
      EXPECT_EQ(meta, nullptr) << name;
      continue;
    }
    ASSERT_NE(meta, nullptr) << name;
    EXPECT_EQ(at(at(*meta, "ui"), "resourceUri").asString(), "ui://velk/dashboard") << name;
    // The same address under a second key, a flat one whose name contains a slash, beside the
    // nested ui object.
    EXPECT_EQ(at(*meta, "ui/resourceUri").asString(), "ui://velk/dashboard") << name;
    entry.asObject().erase("_meta");
    // With _meta taken out the entry must equal the one a plain client gets, so the pointer to the
    // page is the only difference.
    EXPECT_EQ(compact(entry), compact(before[i])) << name;
    ++pointing;
  }
  // Each name in dashboardTools was met in the list. A name there that is not in the catalog would
  // leave this count short.
  EXPECT_EQ(pointing, drawn.size());
  for (const char* name : {"get_today", "get_top_apps", "get_daily_trend", "get_heatmap", "get_hourly_distribution",
                           "compare_periods", "get_category_trend"}) {
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), name), drawn.end()) << name;
  }

  // Listed after the others, and readable as the page itself.
  json::Array listed = at(at(byId(withApps, 2), "result"), "resources").asArray();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(at(listed[2], "uri").asString(), "ui://velk/dashboard");
  EXPECT_EQ(at(listed[2], "mimeType").asString(), "text/html;profile=mcp-app");
  // With the page removed, the rest must equal the plain list, which also proves that the page was
  // added at the end.
  listed.pop_back();
  EXPECT_EQ(compact(json::Value(listed)), compact(at(at(byId(plain, 2), "result"), "resources")));
  const json::Value& page = at(at(at(byId(withApps, 3), "result"), "contents"), 0);
  EXPECT_EQ(at(page, "uri").asString(), "ui://velk/dashboard");
  EXPECT_EQ(at(page, "mimeType").asString(), "text/html;profile=mcp-app");
  EXPECT_EQ(at(page, "text").asString(), std::string(tools::dashboardPage()));
  // The comparison above would also hold if both sides were empty, so the page has to have some
  // size too.
  EXPECT_GT(at(page, "text").asString().size(), 1000u);

  // Tool results are the same for both.
  EXPECT_EQ(compact(at(byId(withApps, 4), "result")), compact(at(byId(plain, 4), "result")));
}

TEST_F(ServerTest, DisabledToolsAreHiddenFromEveryList) {
  const std::string input = initialize("2025-11-25") + request("1", "prompts/list") + request("2", "resources/list") +
                            request("3", "prompts/get", R"({"name":"app_in_depth","arguments":{"app":"x"}})") +
                            request("4", "resources/read", R"({"uri":"velk://schema"})") +
                            request("5", "tools/call", R"({"name":"get_schema"})");
  auto rs = responses(serve(input, {{"VELK_DISABLED_TOOLS", "get_app_detail,get_schema"}}));
  const std::string instructions = at(at(byId(rs, 0), "result"), "instructions").asString();
  // The instructions are put together from the tools that are enabled, so they never send a client
  // to one it cannot call.
  EXPECT_EQ(instructions.find("get_app_detail"), std::string::npos);
  EXPECT_EQ(instructions.find("get_schema"), std::string::npos);  // and so the advice about raw SQL
  EXPECT_NE(instructions.find("get_top_apps"), std::string::npos);
  std::vector<std::string> prompts;
  for (const auto& p : at(at(byId(rs, 1), "result"), "prompts").asArray()) prompts.push_back(at(p, "name").asString());
  EXPECT_EQ(std::count(prompts.begin(), prompts.end(), "app_in_depth"), 0);
  // Five prompts less app_in_depth, which goes because the tool its text relies on,
  // get_app_detail, is disabled.
  EXPECT_EQ(prompts.size(), 4u);
  const json::Array& resources = at(at(byId(rs, 2), "result"), "resources").asArray();
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(at(resources[0], "uri").asString(), "velk://guide");
  // The hidden prompt and the hidden resource are refused with the codes that unknown ones get.
  // Only the tool call below says that something was disabled.
  EXPECT_EQ(at(at(byId(rs, 3), "error"), "code").asInteger(), -32602);
  EXPECT_EQ(at(at(byId(rs, 4), "error"), "code").asInteger(), -32002);
  EXPECT_EQ(toolText(byId(rs, 5)), "Error: tool 'get_schema' is disabled in velk settings.");
}

// The second request has a limit given as the string "0" and a misspelled "limt" of 3. Two apps
// are stored, so if limt had been taken for limit the answer would list both and differ from the
// first.
TEST_F(ServerTest, NoticesAboutInputFollowTheAnswerAsASecondTextItem) {
  folder.add({Session{"com.apple.Safari", 120, localTimestamp(0, "08:00:00")},
              Session{"com.apple.Terminal", 30, localTimestamp(0, "09:00:00")}});
  for (const char* version : {"2024-11-05", "2025-11-25"}) {
    SCOPED_TRACE(version);
    auto rs = responses(serve(initialize(version) +
                              request("1", "tools/call", R"({"name":"get_top_apps","arguments":{"limit":1,"since":"all"}})") +
                              request("2", "tools/call",
                                      R"({"name":"get_top_apps","arguments":{"limit":"0","limt":3,"since":"all"}})")));
    const json::Value& clean = at(byId(rs, 1), "result");
    const json::Value& noted = at(byId(rs, 2), "result");
    EXPECT_EQ(at(clean, "content").asArray().size(), 1u);
    ASSERT_EQ(at(noted, "content").asArray().size(), 2u);
    // The answer itself is what it would be without the notices: limit 0 is clamped to 1.
    EXPECT_EQ(at(at(noted, "content"), 0).find("text")->asString(), toolText(byId(rs, 1)));
    const std::string notices = at(at(at(noted, "content"), 1), "text").asString();
    EXPECT_EQ(at(at(at(noted, "content"), 1), "type").asString(), "text");
    // "limt" is not contained in "limit", so this search and the next cannot be satisfied by the
    // same word.
    EXPECT_NE(notices.find("limt"), std::string::npos) << notices;
    EXPECT_NE(notices.find("limit"), std::string::npos) << notices;
    EXPECT_NE(notices.find('\n'), std::string::npos) << notices;  // one notice a line
    EXPECT_FALSE(at(noted, "isError").asBool());
    // Notices do not displace the structured content: where the revision has it, it is there next
    // to the two text items.
    EXPECT_EQ(noted.find("structuredContent") != nullptr, std::string(version) == "2025-11-25");
  }
}

TEST_F(ServerTest, CancelledRequestGetsNoResponseAndTheNextIsAnswered) {
  // The recursion has no end condition, so this query never finishes by itself; only the
  // cancellation or the timeout can stop it.
  const std::string endless =
      R"({"name":"raw_query","arguments":{"sql":"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r"}})";
  // The cancellation stands right behind the call in the input, so the server must go on reading
  // while the query runs. The timeout is set to 30 seconds to leave the cancellation ample time to
  // act first; a query ended by the timeout would be missing the log line checked below.
  RunResult r = serve(initialize("2025-11-25") + request("10", "tools/call", endless) +
                          R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":10,"reason":"user"}})"
                          "\n" +
                          request("11", "ping") + request("12", "tools/call", R"({"name":"get_devices"})"),
                      {{"VELK_QUERY_TIMEOUT_SECONDS", "30"}});
  auto rs = responses(r);
  // The answers to initialize, the ping and get_devices. The last one needs the database, which
  // shows that it can still be used after the query was broken off.
  EXPECT_EQ(rs.size(), 3u) << r.out;
  EXPECT_FALSE(hasId(rs, 10));
  EXPECT_TRUE(at(byId(rs, 11), "result").asObject().empty());
  EXPECT_FALSE(isError(byId(rs, 12)));
  EXPECT_NE(r.err.find("Cancelled request 10"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velk::testing
