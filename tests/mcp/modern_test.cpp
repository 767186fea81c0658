// The stateless revision: each request is judged by its own _meta, beside
// whatever an initialize settled for the process.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcp/server.h"
#include "mcp/channel.h"
#include "json/json_io.h"
#include "support/fixture.h"

namespace velk::mcp {
namespace {

using json::Value;

// A bare member without enclosing braces, because ask() wraps its params text in braces itself.
// Anything added after it has to start with a comma, as in kMeta + R"(,"uri":...)".
const std::string kMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
// Differs from kMeta only in the declared extension, so a different answer to the two comes from
// the capabilities and not from the revision.
const std::string kAppsMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":)"
    R"({"extensions":{"io.modelcontextprotocol/ui":{"mimeTypes":["text/html;profile=mcp-app"]}}}})";

// Each test gets a fresh server over its own data folder. Requests within one test share that
// server, so what an initialize settles lasts until the test ends.
class ModernTest : public ::testing::Test {
 protected:
  ModernTest()
      : server_(ServerInfo{"velk", "Velk", "1.0.0", "test"}, [](const std::string&) {},
                [] { return config::MCPSettings{}; },
                [this] {
                  // Counted before the open is tried, so an open that throws would count as well.
                  ++opened_;
                  return folder_.open();
                }) {}

  // The response to one line, as written.
  Value ask(const std::string& line) {
    // The reply is serialized and parsed again, so the checks see what a client would read rather
    // than the server's own structures. No reply, or one that can't be written or parsed, comes
    // back as an empty Value.
    std::optional<Reply> reply = server_.answer(readLine(line));
    if (!reply) return Value();
    return json::parseOrNothing(serializeReply(*reply).value_or("")).value_or(Value());
  }
  Value ask(int id, const std::string& method, const std::string& params) {
    // The params text is pasted in unescaped: an empty string sends "params":{}, a request with no
    // _meta at all.
    return ask(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":{)" + params + "}}");
  }
  static int64_t code(const Value& response) {
    const Value* error = response.find("error");
    // 0 stands for a response without an error member, which is why the table below uses 0 for the
    // row that must succeed.
    return error ? error->find("code")->asInteger() : 0;
  }
  // For responses known to have a result, since the pointer is not checked. The reference points
  // into the response, so callers keep that in a named variable while they use it.
  static const Value& result(const Value& response) { return *response.find("result"); }

  testing::DataFolder folder_;
  int opened_ = 0;
  // Declared after the folder and the counter its open callback uses, so it is built after them
  // and destroyed before them.
  Server server_;
};

TEST_F(ModernTest, PerRequestFieldsAreChecked) {
  const struct {
    const char* name;
    std::string method;
    std::string params;
    int64_t code;
  } cases[] = {
      {"discover without _meta", "server/discover", "", -32602},
      {"no capabilities", "tools/list", R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"})", -32602},
      {"no version", "tools/list", R"("_meta":{"io.modelcontextprotocol/clientCapabilities":{}})", -32602},
      {"capabilities not an object", "tools/list",
       R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":1})",
       -32602},
      {"unknown revision", "tools/list",
       R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2099-01-01","io.modelcontextprotocol/clientCapabilities":{}})",
       -32022},
      {"unknown log level", "tools/list",
       R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{},)"
       R"("io.modelcontextprotocol/logLevel":"verbose"})",
       -32602},
      {"known log level", "tools/list",
       R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{},)"
       R"("io.modelcontextprotocol/logLevel":"debug"})",
       0},
      {"ping is gone", "ping", kMeta, -32601},
      {"initialize is gone", "initialize", kMeta + R"(,"protocolVersion":"2025-11-25")", -32601},
      {"unknown resource", "resources/read", kMeta + R"(,"uri":"velk://nothing")", -32602},
      {"listen without a filter", "subscriptions/listen", kMeta, -32602},
  };
  int id = 0;
  for (const auto& c : cases) {
    // Ids run from 1 in table order, so the id check below also catches an answer that carries an
    // earlier row's id.
    const Value response = ask(++id, c.method, c.params);
    EXPECT_EQ(code(response), c.code) << c.name;
    EXPECT_EQ(response.find("id")->asInteger(), id) << c.name;
  }
  // A revision that exists but is not accepted in _meta. The error data must repeat the one asked
  // for and list those the client can use instead.
  const Value rejected = ask(99, "tools/list", R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25","io.modelcontextprotocol/clientCapabilities":{}})");
  const Value& data = *rejected.find("error")->find("data");
  EXPECT_EQ(data.find("requested")->asString(), "2025-11-25");
  EXPECT_EQ(data.find("supported")->asArray().front().asString(), "2026-07-28");
}

// Stateless requests leave the handshake's revision alone and the other way
// round: the same process answers both kinds as each asks.
TEST_F(ModernTest, EachRequestKeepsItsOwnRevision) {
  // Settles 2024-11-05 for the process. The requests that follow are measured against it, so the
  // test stops if this did not take.
  ask(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{}}})");
  ASSERT_EQ(server_.revision(), Revision::V2024_11_05);

  const Value modern = ask(2, "tools/list", kAppsMeta);
  EXPECT_EQ(server_.revision(), Revision::V2024_11_05);
  const Value& tools = *result(modern).find("tools");
  EXPECT_TRUE(tools.asArray().front().find("title") != nullptr);       // 2025-11-25 definitions
  EXPECT_TRUE(tools.asArray().front().find("outputSchema") != nullptr);
  EXPECT_EQ(result(modern).find("resultType")->asString(), "complete");
  EXPECT_EQ(result(modern).find("cacheScope")->asString(), "private");
  EXPECT_EQ(result(modern).find("_meta")->find("io.modelcontextprotocol/serverInfo")->find("name")->asString(), "velk");

  // Without _meta the request falls back to the handshake's revision, even though a modern one
  // came just before.
  const Value legacy = ask(3, "tools/list", "");
  EXPECT_TRUE(result(legacy).find("resultType") == nullptr);
  EXPECT_TRUE(result(legacy).find("_meta") == nullptr);
  EXPECT_TRUE(result(legacy).find("tools")->asArray().front().find("title") == nullptr);  // still 2024-11-05
  // The same unknown address gives -32602 when the request carries kMeta, as in the table above.
  EXPECT_EQ(code(ask(4, "resources/read", R"("uri":"velk://nothing")")), -32002);

  // The MCP Apps page goes only to a request that declares the extension.
  const auto uris = [&](const std::string& params) {
    // Copies the strings out, because the parsed response is gone once the lambda returns.
    std::vector<std::string> out;
    const Value listed = ask(5, "resources/list", params);
    for (const Value& r : result(listed).find("resources")->asArray()) out.push_back(r.find("uri")->asString());
    return out;
  };
  EXPECT_EQ(uris(kAppsMeta).size(), 3U);
  EXPECT_EQ(uris(kMeta).size(), 2U);
  const Value page = ask(6, "resources/read", kAppsMeta + R"(,"uri":"ui://velk/dashboard")");
  EXPECT_EQ(result(page).find("cacheScope")->asString(), "public");
  EXPECT_GT(result(page).find("ttlMs")->asInteger(), 0);
}

TEST_F(ModernTest, DiscoveryAnswersWithoutTheDatabase) {
  const Value discovered = ask(1, "server/discover", kMeta);
  const Value& r = result(discovered);
  EXPECT_EQ(r.find("supportedVersions")->asArray().size(), 5U);
  EXPECT_TRUE(r.find("capabilities")->find("completions") != nullptr);
  EXPECT_TRUE(r.find("capabilities")->find("extensions") == nullptr);
  EXPECT_TRUE(r.find("instructions")->isString());
  EXPECT_TRUE(r.find("ttlMs")->isInteger());
  EXPECT_EQ(opened_, 0);  // a probe on a short-lived process costs no open
}

// The session ends an open subscription with its result when input ends,
// and a cancelled one with nothing at all.
TEST_F(ModernTest, SubscriptionsEndCleanly) {
  // Guards the list, which the channel's writer fills while the test polls its size.
  std::mutex mutex;
  std::vector<Value> written;
  const auto count = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return written.size();
  };
  {
    // The inner scope destroys the channel before the list is read below without the lock.
    Channel session(
        server_,
        [&](std::string_view bytes) {
          std::lock_guard<std::mutex> lock(mutex);
          // A line end may arrive as a write of its own and is skipped. Every other write is taken
          // as one whole message, and an unreadable one still counts, as an empty Value.
          if (bytes != "\n") written.push_back(json::parseOrNothing(bytes).value_or(Value()));
          return true;
        },
        [](const std::string&) {});
    const std::string filter = R"(,"notifications":{"toolsListChanged":true})";
    session.receive(R"({"jsonrpc":"2.0","id":"kept","method":"subscriptions/listen","params":{)" + kMeta + filter + "}}");
    session.receive(R"({"jsonrpc":"2.0","id":"dropped","method":"subscriptions/listen","params":{)" + kMeta + filter + "}}");
    // Both acknowledged before the cancellation is read.
    session.receive(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{)" + kMeta + "}}");
    // Waits up to 5 seconds (500 times 10 ms) for three messages: two acknowledgements and the
    // tools/list answer. Cancelling earlier could drop a subscription before it was acknowledged.
    for (int i = 0; i < 500 && count() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    session.receive(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"dropped"}})");
    ASSERT_TRUE(session.finish());
  }
  // Two acknowledgements, the list and one closing result. A closing result for "dropped" would
  // make it five.
  ASSERT_EQ(written.size(), 4U);
  // The order of the two acknowledgements is not checked.
  for (int i : {0, 1}) {
    EXPECT_EQ(written[i].find("method")->asString(), "notifications/subscriptions/acknowledged");
    EXPECT_TRUE(written[i].find("params")->find("notifications")->asObject().empty());  // we announce no changes
  }
  const Value& closing = written[3];
  EXPECT_EQ(closing.find("id")->asString(), "kept");
  EXPECT_EQ(result(closing).find("_meta")->find("io.modelcontextprotocol/subscriptionId")->asString(), "kept");
}

}  // namespace
}  // namespace velk::mcp
