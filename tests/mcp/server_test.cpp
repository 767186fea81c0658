// The server in process, one message at a time: how each kind of message is
// routed, and that every failure on the way becomes an answer of that
// request (never an exception out of answer()).
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "db/error.h"
#include "mcp/server.h"
#include "json/json_io.h"
#include "support/fixture.h"

namespace velk::mcp {
namespace {

using testing::at;

// A server whose connection comes from `open`, with the settings given.
struct Harness {
  explicit Harness(Server::OpenFn open, config::MCPSettings settings = {})
      : server(ServerInfo{"velk", "Velk", "1.0.0", "test"}, [this](const std::string& line) { log.push_back(line); },
               [settings] { return settings; }, std::move(open)) {}
  // The reply to one line, as JSON (its structured content left out).
  std::optional<json::Value> ask(const std::string& line) {
    auto reply = server.answer(readLine(line));
    if (!reply) return std::nullopt;
    return reply->message;
  }
  std::vector<std::string> log;
  Server server;
};

int errorCode(const json::Value& response) { return static_cast<int>(at(at(response, "error"), "code").asInteger()); }
std::string errorMessage(const json::Value& response) { return at(at(response, "error"), "message").asString(); }

TEST(ServerDispatch, AnswersEachKindOfMessageAsJsonRpcAsks) {
  testing::DataFolder folder;
  folder.add(testing::Session{"Editor", 60, testing::localTimestamp(0, "08:00:00")});
  Harness h([&] { return folder.open(); });
  struct Case {
    const char* line;
    int code;  // 0: a result
    const char* id;  // the id the answer carries, as JSON
  };
  const Case cases[] = {
      {"not json", kParseError, "null"},
      {R"([1,)", kParseError, "null"},
      {R"({"jsonrpc":"2.0","id":7})", kInvalidRequest, "7"},
      {R"({"jsonrpc":"2.0","id":8,"method":"no/such"})", kMethodNotFound, "8"},
      {R"({"jsonrpc":"2.0","id":"s","method":"tools/list","params":{"cursor":"x"}})", kInvalidParams, "\"s\""},
      {R"({"jsonrpc":"2.0","id":9,"method":"prompts/get","params":{"name":"nope"}})", kInvalidParams, "9"},
      {R"({"jsonrpc":"2.0","id":10,"method":"resources/read","params":{"uri":"velk://nope"}})", kResourceNotFound, "10"},
      {R"({"jsonrpc":"2.0","id":11,"method":"completion/complete","params":{"ref":{"type":"ref/x"}}})", kInvalidParams, "11"},
      {R"({"jsonrpc":"2.0","id":12,"method":"ping"})", 0, "12"},
      {R"({"jsonrpc":"2.0","id":13,"method":"tools/list"})", 0, "13"},
      {R"({"jsonrpc":"2.0","id":14,"method":"resources/read","params":{"uri":"velk://schema"}})", 0, "14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto response = h.ask(c.line);
    ASSERT_TRUE(response);
    EXPECT_EQ(json::write(at(*response, "id"), {}).value_or(""), c.id);
    if (c.code == 0) {
      EXPECT_TRUE(response->find("result")) << json::write(*response, {}).value_or("");
    } else {
      EXPECT_EQ(errorCode(*response), c.code);
    }
  }
  // A notification is never answered, a known one or not.
  EXPECT_FALSE(h.ask(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  EXPECT_FALSE(h.ask(R"({"jsonrpc":"2.0","method":"no/such"})"));
}

// A tool's failure is the tool's answer (isError), so that the assistant
// reads it; a failure anywhere else is an internal error of the request.
TEST(ServerErrors, AToolFailureIsItsResultAndOtherFailuresAreInternalErrors) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<db::Database>()> open;
    const char* expected;  // in the tool's text and the error message
  };
  const Case cases[] = {
      {"database missing", [] () -> std::unique_ptr<db::Database> { throw db::DatabaseError::openFailed("/x/dazizezere.db", "no such file"); },
       "/x/dazizezere.db"},
      {"out of memory", [] () -> std::unique_ptr<db::Database> { throw std::bad_alloc(); }, "out of memory"},
      {"anything else", [] () -> std::unique_ptr<db::Database> { throw std::runtime_error("boom"); }, "boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.open);
    const auto call = h.ask(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_top_apps"}})");
    ASSERT_TRUE(call);
    const json::Value& result = at(*call, "result");
    EXPECT_TRUE(at(result, "isError").asBool());
    EXPECT_NE(at(at(at(result, "content"), 0), "text").asString().find(c.expected), std::string::npos);

    for (const char* line :
         {R"({"jsonrpc":"2.0","id":2,"method":"resources/read","params":{"uri":"velk://schema"}})",
          R"({"jsonrpc":"2.0","id":2,"method":"completion/complete","params":{"ref":{"type":"ref/prompt","name":"app_in_depth"},"argument":{"name":"app","value":"E"}}})"}) {
      SCOPED_TRACE(line);
      const auto response = h.ask(line);
      ASSERT_TRUE(response);
      EXPECT_EQ(at(*response, "id").asInteger(), 2);
      EXPECT_EQ(errorCode(*response), kInternalError);
      EXPECT_NE(errorMessage(*response).find(c.expected), std::string::npos) << errorMessage(*response);
    }
  }
}

// A failed open is tried again by the next request, and a server switched
// off answers tools with a notice and drops its connection.
TEST(ServerErrors, RetriesAFailedOpenAndHonoursTheSwitch) {
  testing::DataFolder folder;
  folder.add(testing::Session{"Editor", 60, testing::localTimestamp(0, "08:00:00")});
  int opens = 0;
  Harness h([&]() -> std::unique_ptr<db::Database> {
    if (++opens == 1) throw db::DatabaseError::openFailed("dazizezere.db", "busy");
    return folder.open();
  });
  const char* const call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_devices"}})";
  EXPECT_TRUE(at(at(*h.ask(call), "result"), "isError").asBool());
  EXPECT_FALSE(at(at(*h.ask(call), "result"), "isError").asBool());
  EXPECT_EQ(opens, 2);

  config::MCPSettings off;
  off.enabled = false;
  Harness switchedOff([&] { return folder.open(); }, off);
  const auto answer = switchedOff.ask(call);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(at(at(*answer, "result"), "isError").asBool());
  EXPECT_NE(at(at(at(at(*answer, "result"), "content"), 0), "text").asString().find("turned off"), std::string::npos);
}

}  // namespace
}  // namespace velk::mcp
