// Switched-off tools close their data to raw SQL in the server, whether the
// settings file or the environment switches them off; the command line reads
// no settings and answers as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "json/json_io.h"
#include "support/fixture.h"

namespace velk::testing {
namespace {

// Feeds JSON-RPC requests, one per line, to a server session and checks what raw SQL and the
// schema description give back under different tool settings. The request builders produce the
// input; the fixture seeds a data folder, runs the binary once per session and files the answers
// by request id, so tests look them up by the number they sent. The main test is a table of
// settings, each tried with the same six requests. The last test skips the session and runs a
// statement straight from the command line.
std::string call(int id, const std::string& tool, const std::string& arguments = "{}") {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + arguments + "}}\n";
}

// The JSON writer escapes quotes in the statement, and compact output keeps the request on a
// single line, as the line-based input needs.
std::string sql(const std::string& statement) {
  return *json::write(json::Value(json::Object{{"sql", json::Value(statement)}}), {.pretty = false});
}

class Privacy : public ::testing::Test {
 protected:
  void SetUp() override {
    // The inserts below rely on the input tables, so inputTables() has to run first.
    folder.add(Session{"com.apple.Terminal", 600, localTimestamp(1, "09:00:00")}).inputTables();
    execSql(folder.file("input-tracking.db"),
            "INSERT INTO typed_words VALUES ('secret', 'com.apple.Terminal', '" + localDate(0) + " 08:00', 2);"
            "INSERT INTO keystroke_events VALUES (1, 'com.apple.Terminal', 12, 'q', 0);");
  }

  // The answers by id of one server session with these settings.
  std::map<int64_t, json::Value> serve(const std::string& input, const std::optional<std::string>& settingsFile,
                                       const std::string& disabledVariable) {
    const std::string settings = folder.file("mcp-settings.json");
    // Cases share one folder, so the file of the previous case must go; otherwise a case with no
    // settings file would still run with the old one.
    std::remove(settings.c_str());
    if (settingsFile) {
      FILE* f = std::fopen(settings.c_str(), "w");
      std::fputs(settingsFile->c_str(), f);
      std::fclose(f);
    }
    const RunResult r = runBinary({}, input,
                                  {{"VELK_DATA_DIR", folder.path()},
                                   {"VELK_MCP_SETTINGS_PATH", settings},
                                   {"VELK_MCP_ENABLED", ""},
                                   {"VELK_DISABLED_TOOLS", disabledVariable}});
    std::map<int64_t, json::Value> byId;
    std::istringstream lines(r.out);
    // Lines that are not JSON, or that lack an integer id, are passed over. emplace keeps the
    // first answer should an id repeat.
    for (std::string line; std::getline(lines, line);) {
      auto v = json::parseOrNothing(line);
      if (v && v->find("id") && v->find("id")->isInteger()) byId.emplace(v->find("id")->asInteger(), std::move(*v));
    }
    return byId;
  }

  static std::string text(const json::Value& response) {
    return at(at(at(at(response, "result"), "content"), 0), "text").asString();
  }
  // A refused tool call still comes back as a result, with isError set and the reason as its text.
  static bool failed(const json::Value& response) { return at(at(response, "result"), "isError").asBool(); }

  DataFolder folder;
};

TEST_F(Privacy, SettingsFileAndEnvironmentCloseTheSameTablesInTheServer) {
  const std::string words = "SELECT word FROM inp.typed_words";
  const std::string keyCodes = "SELECT key_code FROM inp.keystroke_events";
  // Reads the same table as the statement above but not key_code, which tells a closed column from
  // a closed table.
  const std::string keyTimes = "SELECT ts FROM inp.keystroke_events";
  // The control: no case lists it as refused, so it must answer under all settings.
  const std::string usage = "SELECT app_name FROM usage";
  // One tool alone reads this table, so switching that tool off closes the whole table.
  const std::string wordsClosed =
      "Error: Table inp.typed_words is switched off in the tracker's settings (get_top_typed_words, the one tool "
      "that reads it, is switched off), so raw_query cannot read it.";
  // Other tools read this table as well, so switching off get_top_typed_keys closes just the
  // column it alone reveals. In the typed content case key_code is refused while ts still answers.
  const std::string keysClosed =
      "Error: Column key_code of inp.keystroke_events is switched off in the tracker's settings (get_top_typed_keys, "
      "the one tool that reveals it, is switched off), so raw_query cannot read it.";
  // With all three readers of keystroke_events off, the refusal widens from the column to the
  // table, and ts is refused too.
  const std::string family = "get_cursor_heatmap,get_top_typed_words,get_top_typed_keys,get_typing_intensity,"
                             "get_input_event_counts";
  const struct {
    const char* name;
    std::optional<std::string> file;
    // One case pads the name with spaces and a trailing comma, which the server has to tolerate
    // when it splits the list.
    std::string variable;
    std::map<std::string, std::string> refused;  // statement -> error; the others answer
    // Tables the schema must mark as switched off. A closed column does not mark its table: the
    // typed content case refuses key_code yet lists inp.typed_words alone.
    std::set<std::string> markedTables;
  } cases[] = {
      {"nothing off", std::nullopt, "", {}, {}},
      {"word tool off in the file", R"({"disabledTools": ["get_top_typed_words"]})", "", {{words, wordsClosed}},
       {"inp.typed_words"}},
      {"word tool off in the environment", std::nullopt, " get_top_typed_words ,", {{words, wordsClosed}},
       {"inp.typed_words"}},
      {"the file wins over the environment", R"({"disabledTools": []})", "get_top_typed_words", {}, {}},
      {"typed content off", R"({"disabledTools": ["get_top_typed_words", "get_top_typed_keys"]})", "",
       {{words, wordsClosed}, {keyCodes, keysClosed}}, {"inp.typed_words"}},
      {"the input family off", std::nullopt, family,
       {{words, wordsClosed},
        {keyCodes, "Error: Table inp.keystroke_events is switched off in the tracker's settings (every tool that "
                   "reads it is switched off: get_top_typed_keys, get_typing_intensity, get_input_event_counts), so "
                   "raw_query cannot read it."},
        {keyTimes, "Error: Table inp.keystroke_events is switched off in the tracker's settings (every tool that "
                   "reads it is switched off: get_top_typed_keys, get_typing_intensity, get_input_event_counts), so "
                   "raw_query cannot read it."}},
       {"inp.typed_words", "inp.keystroke_events", "inp.mouse_events", "inp.cursor_heatmap_bins"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ids 1 to 4 carry the statements, 5 asks for the schema through the tool and 6 through the
    // resource, which is written out by hand because its method is not tools/call.
    auto rs = serve(call(1, "raw_query", sql(words)) + call(2, "raw_query", sql(keyCodes)) +
                        call(3, "raw_query", sql(keyTimes)) + call(4, "raw_query", sql(usage)) +
                        call(5, "get_schema") +
                        R"({"jsonrpc":"2.0","id":6,"method":"resources/read","params":{"uri":"velk://schema"}})" "\n",
                    c.file, c.variable);
    // Fatal, since operator[] on the map would otherwise create an empty answer for a missing id
    // and blur the checks below.
    ASSERT_EQ(rs.size(), 6u);
    // Must keep the order of the requests above, because id N is matched with element N - 1.
    const std::string statements[] = {words, keyCodes, keyTimes, usage};
    for (int id = 1; id <= 4; ++id) {
      SCOPED_TRACE(statements[id - 1]);
      const auto refused = c.refused.find(statements[id - 1]);
      // Checked both ways: a listed statement must fail, and an unlisted one must succeed.
      EXPECT_EQ(failed(rs[id]), refused != c.refused.end()) << text(rs[id]);
      if (refused != c.refused.end()) {
        EXPECT_EQ(text(rs[id]), refused->second);
      }
    }
    // The tool and the resource give the same description, with the marks.
    const std::string resource = at(at(at(at(rs[6], "result"), "contents"), 0), "text").asString();
    EXPECT_EQ(resource, text(rs[5]));
    std::set<std::string> marked;
    // Text that does not parse becomes an empty Value instead of an access to an empty optional.
    const json::Value schema = json::parseOrNothing(resource).value_or(json::Value());
    for (const json::Value& t : at(schema, "tables").asArray()) {
      if (t.find("switched_off")) marked.insert(at(t, "name").asString());
    }
    // Comparing whole sets catches a table marked by mistake as well as one left unmarked.
    EXPECT_EQ(marked, c.markedTables);
  }
}

TEST_F(Privacy, SwitchingRawQueryOffStillRemovesIt) {
  auto rs = serve(call(1, "raw_query", sql("SELECT app_name FROM usage")), std::nullopt, "raw_query");
  EXPECT_TRUE(failed(rs[1]));
  // The message names the tool itself, unlike the refusals above, where raw_query runs and turns
  // down a table or column.
  EXPECT_EQ(text(rs[1]), "Error: tool 'raw_query' is disabled in velk settings.");
}

TEST_F(Privacy, CommandLineReadsNoSettings) {
  // Both the file and the variable switch the word tool off, so reading either one would make the
  // query below fail.
  const std::string settings = folder.file("mcp-settings.json");
  FILE* f = std::fopen(settings.c_str(), "w");
  std::fputs(R"({"disabledTools": ["get_top_typed_words"]})", f);
  std::fclose(f);
  const RunResult r = runBinary({"sql", "SELECT word FROM inp.typed_words"}, "",
                                {{"VELK_DATA_DIR", folder.path()},
                                 {"VELK_MCP_SETTINGS_PATH", settings},
                                 {"VELK_DISABLED_TOOLS", "get_top_typed_words"}});
  EXPECT_EQ(r.status, 0) << r.err;
  // The word seeded in SetUp; finding it shows that the row was really read, beyond the zero exit
  // status.
  EXPECT_NE(r.out.find("secret"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velk::testing
