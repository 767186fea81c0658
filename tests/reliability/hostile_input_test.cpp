// Hostile bytes on the server's standard input. Whatever a line holds, the
// server must not crash, must log what it cannot read and answer it with a
// JSON-RPC error, must keep every answer on one line of valid JSON, and must
// answer the next well-formed request: each hostile line here is followed by
// a ping with its own id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

#include "json/json_io.h"
#include "support/fixture.h"

namespace velk::testing {
namespace {

enum class Expect {
  Logged,    // "Failed to parse JSON: " + the line, and one answer: an error with id null
  Answered,  // exactly one answer line
  Silent,    // neither answer nor log line
  Either,    // no promise beyond the server carrying on
};

struct HostileLine {
  std::string label;
  std::string text;
  Expect expect;
  std::function<void(const json::Value& answer)> check = nullptr;
  int64_t errorCode = -32700;  // of a Logged line: -32700 for no JSON, -32600 for JSON that is no request
};

// An answer that is a JSON-RPC error with that code and id null.
void expectError(const json::Value& answer, int64_t code) {
  EXPECT_EQ(at(at(answer, "error"), "code").asInteger(), code);
  EXPECT_TRUE(at(answer, "id").isNull());
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string compact(const json::Value& v) { return *json::write(v, json::WriteOptions{.pretty = false}); }

std::string toolText(const json::Value& answer) {
  return at(at(at(at(answer, "result"), "content"), 0), "text").asString();
}

std::string request(const std::string& idJson, const std::string& method, const std::string& paramsJson = "{}") {
  return R"({"jsonrpc":"2.0","id":)" + idJson + R"(,"method":)" + method + R"(,"params":)" + paramsJson + "}";
}

std::string toolCall(const std::string& idJson, const std::string& tool, const std::string& argumentsJson) {
  return request(idJson, R"("tools/call")", R"({"name":)" + tool + R"(,"arguments":)" + argumentsJson + "}");
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Every character from U+0000 to U+001F, then U+007F, as JSON escapes and
// as the text they stand for.
const std::string kControlEscaped = [] {
  std::string s;
  for (int c = 0; c < 0x20; ++c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    s += buf;
  }
  return s + "\\u007f";
}();
const std::string kControlText = [] {
  std::string s;
  for (int c = 0; c < 0x20; ++c) s += static_cast<char>(c);
  return s + '\x7f';
}();

class HostileInput : public ::testing::Test {
 protected:
  HostileInput() {
    folder.add(Session{"com.example.Editor", 600, localTimestamp(2, "10:00:00")});
    folder.inputTables();
  }

  // Sends every line, each followed by a ping with the id "after-<i>", in
  // one server session. Checks that the server ended with status 0, that
  // every output line is one JSON object, that each ping is answered in
  // turn, and that each line was answered or logged as it expects. Returns
  // the answers (nothing for lines without one).
  std::vector<std::optional<json::Value>> send(const std::vector<HostileLine>& lines) {
    std::string input;
    for (size_t i = 0; i < lines.size(); ++i) {
      input += lines[i].text + "\n" + request("\"after-" + std::to_string(i) + "\"", "\"ping\"") + "\n";
    }
    RunResult r = runBinary({}, input,
                            {{"VELK_DATA_DIR", folder.path()},
                             {"VELK_MCP_SETTINGS_PATH", folder.file("no-settings.json")},
                             {"VELK_MCP_ENABLED", ""},
                             {"VELK_DISABLED_TOOLS", ""}});
    EXPECT_EQ(r.status, 0) << "the server did not end normally";

    std::vector<json::Value> out;
    for (const auto& l : splitLines(r.out)) {
      auto v = json::parseOrNothing(l);
      if (!v || !v->isObject()) {
        ADD_FAILURE() << "an answer line is not a JSON object: " << l.substr(0, 300);
        return {};
      }
      out.push_back(std::move(*v));
    }
    // Pings apart: the answers to the lines keep their order, and a ping
    // comes after the answers to every line before its own (it may overtake
    // its own line's answer while that line's tool call runs).
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<size_t> pingAt(lines.size(), kNone);
    std::vector<size_t> others;
    for (size_t k = 0; k < out.size(); ++k) {
      const json::Value* id = out[k].find("id");
      if (id && id->isString() && id->asString().rfind("after-", 0) == 0) {
        const size_t n = std::stoul(id->asString().substr(6));
        EXPECT_TRUE(n < lines.size() && pingAt[n] == kNone) << "unexpected ping answer " << id->asString();
        if (n < lines.size()) pingAt[n] = k;
      } else {
        others.push_back(k);
      }
    }
    // The id a line's answer would carry, to tell whether a line that may go
    // unanswered was answered.
    auto requestId = [](const std::string& text) -> std::string {
      auto v = json::parseOrNothing(text);
      const json::Value* id = v && v->isObject() ? v->find("id") : nullptr;
      return id ? json::write(*id, json::WriteOptions{}).value_or("") : "";
    };

    std::vector<std::optional<json::Value>> answers(lines.size());
    std::vector<size_t> answerAt(lines.size(), kNone);
    size_t taken = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const HostileLine& line = lines[i];
      bool expects = line.expect == Expect::Answered || line.expect == Expect::Logged;
      if (line.expect == Expect::Either && taken < others.size()) {
        // Its own id, or null for a line that could not be read at all.
        const json::Value& id = at(out[others[taken]], "id");
        expects = id.isNull() || compact(id) == requestId(line.text);
      }
      if (expects && taken < others.size()) {
        answerAt[i] = others[taken];
        answers[i] = out[others[taken++]];
      }
      if (pingAt[i] == kNone) {
        ADD_FAILURE() << "the ping after '" << line.label << "' was not answered";
        return answers;
      }
      if (i > 0) {
        EXPECT_GT(pingAt[i], pingAt[i - 1]) << line.label;
        if (answerAt[i - 1] != kNone) {
          EXPECT_GT(pingAt[i], answerAt[i - 1]) << "the ping after '" << line.label << "' came too early";
        }
      }
      if (line.expect == Expect::Answered) {
        EXPECT_TRUE(answers[i]) << line.label << ": no answer";
        if (answers[i] && line.check) {
          SCOPED_TRACE(line.label);
          line.check(*answers[i]);
        }
      } else if (line.expect == Expect::Logged) {
        EXPECT_TRUE(answers[i]) << line.label << ": no answer";
        if (answers[i]) {
          SCOPED_TRACE(line.label);
          expectError(*answers[i], line.errorCode);
        }
      }
    }
    EXPECT_EQ(taken, others.size()) << "more answers than requests";

    // Each unreadable line is logged, in order: whole, or as much as fits
    // in an entry of 64 kB (the lines here are ASCII) with a note of the rest.
    const std::string prefix = "[velk-mcp] Failed to parse JSON: ";
    const size_t limit = (size_t{64} << 10) - (prefix.size() - std::string("[velk-mcp] ").size());
    std::vector<std::string> logged;
    for (const auto& l : splitLines(r.err)) {
      EXPECT_LE(l.size(), limit + 200) << "a log line of " << l.size() << " bytes";
      if (l.rfind(prefix, 0) == 0) logged.push_back(l.substr(prefix.size()));
    }
    const auto logEntry = [&](const std::string& text) {
      if (text.size() <= limit) return text;
      return text.substr(0, limit) + " [\u2026 " + std::to_string(text.size() - limit) + " more bytes not logged]";
    };
    for (const auto& line : lines) {
      if (line.expect == Expect::Silent) {
        EXPECT_TRUE(std::find(logged.begin(), logged.end(), logEntry(line.text)) == logged.end())
            << line.label << ": logged";
      }
    }
    auto next = logged.begin();
    for (const auto& line : lines) {
      if (line.expect != Expect::Logged) continue;
      next = std::find(next, logged.end(), logEntry(line.text));
      EXPECT_TRUE(next != logged.end()) << line.label << ": not logged";
      if (next == logged.end()) break;
      ++next;
    }
    return answers;
  }

  DataFolder folder;
};

TEST_F(HostileInput, UnreadableLinesAreLoggedAndAnsweredWithAnError) {
  const std::string ping = R"("ping")";
  send({
      {"truncated object", R"({"id":1,"method":"ping")", Expect::Logged},
      {"text after the object", R"({"id":1,"method":"ping"} {"id":2})", Expect::Logged},
      {"leading text", R"(x{"id":1,"method":"ping"})", Expect::Logged},
      {"single quotes", R"({'id':1,'method':'ping'})", Expect::Logged},
      {"comment", R"({"id":1,"method":"ping"} // why not)", Expect::Logged},
      {"trailing comma", R"({"id":1,"method":"ping",})", Expect::Logged},
      // JSON, but no request.
      {"bare number", "42", Expect::Logged, nullptr, -32600},
      {"bare text", ping, Expect::Logged, nullptr, -32600},
      {"bare null", "null", Expect::Logged, nullptr, -32600},
      {"bare true", "true", Expect::Logged, nullptr, -32600},
      {"lone high surrogate", request("1", R"("\ud800")"), Expect::Logged},
      {"lone low surrogate", request("1", R"("\udc00x")"), Expect::Logged},
      {"overlong UTF-8", request("1", "\"\xc0\xaf\""), Expect::Logged},
      {"UTF-8 surrogate", request("1", "\"\xed\xa0\x80\""), Expect::Logged},
      {"truncated UTF-8", request("1", "\"\xe2\x82\""), Expect::Logged},
      {"UTF-8 past U+10FFFF", request("1", "\"\xf4\x90\x80\x80\""), Expect::Logged},
      {"stray continuation byte", request("1", "\"p\x80ing\""), Expect::Logged},
      {"NUL inside a text", request("1", std::string("\"pi\0ng\"", 7)), Expect::Logged},
      {"NUL between members", std::string(R"({"id":1,)") + '\0' + R"("method":"ping"})", Expect::Logged},
      {"raw control character inside a text", request("1", "\"pi\x01ng\""), Expect::Logged},
      {"raw tab inside a text", request("1", "\"pi\tng\""), Expect::Logged},
      {"a million nested arrays", repeat("[", 1000000) + repeat("]", 1000000), Expect::Logged},
      {"a million nested objects", repeat(R"({"a":)", 1000000) + "1" + repeat("}", 1000000), Expect::Logged},
      {"a million open brackets", repeat("[", 1000000), Expect::Logged},
      {"request nested past the reader's depth", request("1", ping, repeat("[", 600) + repeat("]", 600)),
       Expect::Logged},
  });
}

TEST_F(HostileInput, LargeAndDeepRequestsAreAnswered) {
  // Lines are read up to 32 MB: one just within is answered, one past it is
  // refused unread, with an error that says why.
  const std::string pad(32'000'000, 'x');
  const std::string over(34'000'000, 'x');
  send({
      {"a 32 MB line", request("\"big\"", R"("ping")", R"({"pad":")" + pad + R"("})"), Expect::Answered,
       [](const json::Value& a) {
         EXPECT_EQ(at(a, "id").asString(), "big");
         EXPECT_TRUE(at(a, "result").isObject());
       }},
      {"a 34 MB line", request("\"bigger\"", R"("ping")", R"({"pad":")" + over + R"("})"), Expect::Answered,
       [](const json::Value& a) {
         expectError(a, -32600);
         EXPECT_NE(at(at(a, "error"), "message").asString().find("longer than 32 MB"), std::string::npos);
       }},
      // Within the line's bound, but more values than any request holds:
      // refused before they are held.
      {"two million numbers", "[" + repeat("1,", 2'000'000) + "1]", Expect::Logged},
      {"arguments nested just within the reader's depth",
       toolCall("2", R"("get_top_apps")", R"({"since":)" + repeat("[", 500) + repeat("]", 500) + "}"),
       Expect::Answered, [](const json::Value& a) { EXPECT_FALSE(at(at(a, "result"), "isError").asBool()); }},
      // Read whole, but an id is a string or a number: no request.
      {"an id nested just within the reader's depth", request(repeat("[", 505) + repeat("]", 505), R"("ping")"),
       Expect::Answered, [](const json::Value& a) { expectError(a, -32600); }},
  });
}

TEST_F(HostileInput, NumbersBeyondSixtyFourBits) {
  std::vector<HostileLine> lines;
  // Ids past the integers are read as doubles and echoed as that number.
  for (std::string id : {"18446744073709551616", "-9223372036854775809", "123456789012345678901234567890.5",
                         "1e308", "-1e308", "1e-400"}) {
    lines.push_back({"id " + id, request(id, R"("ping")"), Expect::Answered, [id](const json::Value& a) {
                       EXPECT_EQ(num(at(a, "id")), std::strtod(id.c_str(), nullptr));
                     }});
  }
  // Past the doubles: no answer is promised, only that the server goes on
  // and never writes a number JSON cannot hold.
  for (std::string id : {"1e400", "-1e400"}) lines.push_back({"id " + id, request(id, R"("ping")"), Expect::Either});

  // Out-of-range numbers as arguments fall back or clamp; the tool answers.
  const std::pair<const char*, const char*> arguments[] = {
      {"get_top_apps", R"({"limit":1e30})"},
      {"get_top_apps", R"({"limit":-1e30})"},
      {"get_top_apps", R"({"limit":18446744073709551616})"},
      {"get_top_apps", R"({"limit":"99999999999999999999"})"},
      {"get_top_apps", R"({"limit":1e308,"since":1e308})"},
      {"get_sessions", R"({"limit":-9223372036854775809})"},
      {"get_focus_blocks", R"({"min_duration_seconds":1e308})"},
      {"get_focus_blocks", R"({"min_duration_seconds":-1e308})"},
      {"get_pickup_count", R"({"threshold_seconds":1e308})"},
      {"get_daily_app_breakdown", R"({"top_per_day":1e19})"},
      {"get_cursor_heatmap", R"({"screen_id":1e30})"},
  };
  for (const auto& [tool, args] : arguments) {
    lines.push_back({std::string(tool) + " " + args, toolCall("7", "\"" + std::string(tool) + "\"", args),
                     Expect::Answered, [](const json::Value& a) {
                       EXPECT_FALSE(at(at(a, "result"), "isError").asBool()) << toolText(a);
                     }});
  }
  lines.push_back({"limit 1e400", toolCall("8", R"("get_top_apps")", R"({"limit":1e400})"), Expect::Either});
  send(lines);
}

TEST_F(HostileInput, ControlCharactersTravelEscaped) {
  const std::string text = "\"" + kControlEscaped + "\"";
  auto answers = send({
      {"method of control characters", request("1", text), Expect::Answered,
       [](const json::Value& a) {
         EXPECT_EQ(at(at(a, "error"), "message").asString(), "Method not found: " + kControlText);
       }},
      {"id of control characters", request(text, R"("ping")"), Expect::Answered,
       [](const json::Value& a) { EXPECT_EQ(at(a, "id").asString(), kControlText); }},
      {"tool name of control characters", toolCall("3", text, "{}"), Expect::Answered,
       [](const json::Value& a) { EXPECT_EQ(toolText(a), "Error: Unknown tool: " + kControlText); }},
      // A text value through SQLite and both writers; U+0000 is left out
      // because SQLite reads statement text up to the first zero byte.
      {"query returning control characters",
       toolCall("4", R"("raw_query")", R"({"sql":"SELECT ')" + kControlEscaped.substr(6) + R"(' AS s"})"),
       Expect::Answered,
       [](const json::Value& a) {
         auto inner = json::parseOrNothing(toolText(a));
         ASSERT_TRUE(inner) << toolText(a);
         EXPECT_EQ(at(at(at(*inner, "rows"), 0), "s").asString(), kControlText.substr(1));
       }},
  });
  // One message per line: nothing below U+0020 is written raw.
  for (const auto& a : answers) {
    if (!a) continue;
    const std::string line = compact(*a);
    EXPECT_EQ(std::find_if(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              line.end());
  }
}

TEST_F(HostileInput, IdsArgumentsParamsAndMethodsOfEveryType) {
  const char* values[] = {"null", "true", "false", "0", "-1", "1.5", "\"\"", "\"x\"", "[]", R"([1,"a",null])", "{}",
                          R"({"a":{"b":[]}})"};
  std::vector<HostileLine> lines;
  for (std::string v : values) {
    if (v == "null") {
      lines.push_back({"id null: a notification", request(v, R"("ping")"), Expect::Silent});
      continue;
    }
    // A request id is a string or a number; any other makes the message no request.
    const bool usable = v[0] == '"' || v[0] == '-' || std::isdigit(static_cast<unsigned char>(v[0]));
    lines.push_back({"id " + v, request(v, R"("ping")"), Expect::Answered, [v, usable](const json::Value& a) {
                       if (usable) {
                         EXPECT_EQ(compact(at(a, "id")), compact(*json::parseOrNothing(v)));
                         EXPECT_TRUE(at(a, "result").isObject());
                       } else {
                         expectError(a, -32600);
                       }
                     }});
  }
  // Arguments that are not an object count as none: the same apps as a call
  // without arguments.
  lines.push_back({"no arguments", request("\"reference\"", R"("tools/call")", R"({"name":"get_top_apps"})"),
                   Expect::Answered});
  for (std::string v : values) {
    if (v == "{}" || v[0] == '{') continue;
    lines.push_back({"arguments " + v, toolCall("\"args\"", R"("get_top_apps")", v), Expect::Answered});
  }
  // Params that are not an object leave no tool name; the database is
  // opened before the name is looked up.
  for (std::string v : values) {
    if (v[0] == '{') continue;
    lines.push_back({"params " + v, request("5", R"("tools/call")", v), Expect::Answered, [](const json::Value& a) {
                       EXPECT_TRUE(at(at(a, "result"), "isError").asBool());
                       EXPECT_EQ(toolText(a), "Error: Unknown tool: ");
                     }});
  }
  for (std::string v : values) {
    if (v == "\"x\"" || v == "\"\"") continue;
    // A method that is not a string makes the message no request; its id is still echoed.
    lines.push_back({"method " + v, request("6", v), Expect::Answered, [](const json::Value& a) {
                       EXPECT_EQ(compact(at(a, "error")), R"({"code":-32600,"message":"Invalid Request"})");
                       EXPECT_EQ(at(a, "id").asInteger(), 6);
                     }});
  }
  const auto answers = send(lines);

  ASSERT_EQ(answers.size(), lines.size());
  std::optional<std::string> reference;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!answers[i] || !at(*answers[i], "id").isString()) continue;
    const std::string id = at(*answers[i], "id").asString();
    if (id != "reference" && id != "args") continue;
    ASSERT_FALSE(at(at(*answers[i], "result"), "isError").asBool()) << lines[i].label << ": " << toolText(*answers[i]);
    auto apps = json::parseOrNothing(toolText(*answers[i]));
    ASSERT_TRUE(apps);
    const std::string appsText = compact(at(*apps, "apps"));
    if (id == "reference") {
      reference = appsText;
      EXPECT_NE(appsText, "[]");
    } else {
      ASSERT_TRUE(reference);
      EXPECT_EQ(appsText, *reference) << lines[i].label;
    }
  }
}

// A client matches answers to requests by id: one that a double cannot
// hold comes back with the very digits sent. Cancelling initialize, or an id
// never sent, changes nothing.
TEST_F(HostileInput, IdsComeBackAsWrittenAndOddCancellationsChangeNothing) {
  const std::string ids[] = {"123456789012345678901234567890", "-98765432109876543210", "1.50", "2E3", "7"};
  std::string input = request("\"init\"", R"("initialize")", R"({"protocolVersion":"2025-06-18"})") + "\n" +
                      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"init"}})" + "\n" +
                      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":424242}})" + "\n";
  for (const std::string& id : ids) input += request(id, R"("ping")") + "\n";
  RunResult r = runBinary({}, input,
                          {{"VELK_DATA_DIR", folder.path()}, {"VELK_MCP_SETTINGS_PATH", folder.file("no-settings.json")}});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 1 + std::size(ids)) << r.out;
  EXPECT_NE(lines[0].find(R"("id":"init")"), std::string::npos);
  for (size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_EQ(lines[1 + i], R"({"id":)" + ids[i] + R"(,"jsonrpc":"2.0","result":{}})");
  }
}

}  // namespace
}  // namespace velk::testing
