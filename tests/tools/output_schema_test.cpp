// Every tool's answer against the output schema of its catalog entry, on
// the data that makes answers unusual: nothing at all, stored NULLs and
// texts that are no dates, and a live session on top of ordinary use.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "json/json_io.h"
#include "support/fixture.h"
#include "support/schema_check.h"
#include "tools/catalog.h"

namespace velk::tools {
namespace {

using testing::DataFolder;
using testing::execSql;
using testing::localDate;
using testing::localTimestamp;
using testing::Session;

// Fills the usage, input and category databases with NULLs in many columns, through SQL so that
// each column can be set freely. One usage row has a start time that begins with a valid date but
// has no readable time, and another lies 40 days back, where a range of all time reaches it.
void storedNulls(DataFolder& folder) {
  const std::string today = localDate(0);
  execSql(folder.file("dazizezere.db"),
          "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, source_timestamp, device_id, "
          "metadata_hash) VALUES "
          "(NULL, 30, '" + today + "T10:00:00', 'app_usage', 0, NULL, NULL),"
          "('com.example.A', NULL, '" + today + "T11:00:00', NULL, 0, 'D', 'direct_observation'),"
          "('com.example.A', 20, '" + today + "Tnot-a-time', 'app_usage', 0, NULL, NULL),"
          "(NULL, NULL, '" + localDate(1) + "T09:00:00', NULL, NULL, NULL, NULL),"
          "('com.example.B', 5, '" + localDate(40) + "T09:00:00', 'web_usage', 0, 'D', 'x');");
  // Has to come before the inserts below, which create no tables themselves.
  folder.inputTables();
  // Unix seconds one minute ago, so the events are recent without lying in the future.
  const std::string now = std::to_string(static_cast<long long>(std::time(nullptr)) - 60);
  execSql(folder.file("input-tracking.db"),
          "INSERT INTO keystroke_events VALUES (" + now + ", NULL, NULL, NULL, 0), (" + now + ", 'b', 12, 'q', 0);"
          "INSERT INTO mouse_events VALUES (" + now + ", NULL, 1, 10.5, 20.5, NULL);"
          "INSERT INTO typed_words VALUES (NULL, NULL, '" + today + " 10:00', NULL), ('word', 'b', '" + today +
              " 10:00', 2);"
          "INSERT INTO cursor_heatmap_bins VALUES ('" + today + " 10:00', NULL, NULL, NULL, NULL, NULL);");
  // The table is created by hand to hold a NULL category and a NULL app name; SQLite accepts NULL
  // in a TEXT primary key.
  execSql(folder.file("category-mappings.db"),
          "CREATE TABLE app_category_map (app_name TEXT PRIMARY KEY, category TEXT);"
          "INSERT INTO app_category_map VALUES ('com.example.A', NULL), (NULL, 'Work');");
}

// Gives answers with real content: app, web and media use, and one Safari session stored twice
// with different markers. The Music session has neither marker nor device.
void liveSessionOnOrdinaryUse(DataFolder& folder) {
  folder
      .add({Session{"com.apple.Safari", 1200, localTimestamp(0, "08:00:00")},
            Session{"com.apple.Terminal", 5, localTimestamp(0, "08:30:00")},
            Session{"com.apple.Safari", 1200, localTimestamp(0, "08:00:00"), "app_usage", std::string("knowledgeC")},
            Session{"com.apple.Terminal", 3600, localTimestamp(3, "22:00:00")},
            Session{"https://example.org/", 60, localTimestamp(1, "12:00:00"), "web_usage"},
            Session{"com.apple.Music", 900, localTimestamp(2, "07:00:00"), "media_usage", std::nullopt, std::nullopt}})
      .categories({{"com.apple.Safari", "Browsing"}})
      .inputTables();
  // The session in progress began 90 seconds ago and is not in the usage table. Its JSON leaves
  // out the stream type, so the tools also meet a session file without one.
  const long long started = static_cast<long long>(std::time(nullptr)) - 90;
  folder.sessionFile(R"({"app_name": "com.apple.Xcode", "start_timestamp": )" + std::to_string(started) + "}");
}

// Arguments for the calls of one tool: none, and whatever reaches its other paths.
std::vector<std::string> argumentSets(const std::string& tool) {
  // These two tools return early because the general sets below, starting with "{}", would give
  // them neither an app name nor a query.
  if (tool == "get_app_detail") return {R"({"app_name": "com.example.A", "since": "all"})", R"({"app_name": "Safari"})"};
  if (tool == "raw_query") return {R"({"sql": "SELECT app_name, duration_seconds, start_time, NULL AS n FROM usage"})"};
  // One set serves tools with different range arguments, so a tool may receive keys meant for
  // another. "all" brings the 40-day-old row into range.
  std::vector<std::string> sets = {"{}", R"({"since": "all", "current_since": "all", "previous_since": "all"})"};
  if (tool == "get_typical_day" || tool == "get_heatmap" || tool == "get_sessions") {
    sets.push_back(R"({"since": "all", "app_name": "Safari"})");
  }
  if (tool == "get_top_apps") sets.push_back(R"({"since": "all", "stream_type": "app_usage"})");
  if (tool == "get_typing_intensity") sets.push_back(R"({"granularity": "minute"})");
  if (tool == "get_cursor_heatmap") sets.push_back(R"({"screen_id": 0, "bundle_id": "b"})");
  return sets;
}

// Runs each catalog tool with each of its argument sets on all three fixtures. A new tool is
// covered as soon as it is in the catalog, but if it cannot run on "{}" it needs its own branch in
// argumentSets.
TEST(OutputSchema, EveryAnswerFitsItsToolsSchemaOnUnusualData) {
  const struct {
    const char* name;
    std::function<void(DataFolder&)> fill;
  } fixtures[] = {
      {"empty database", [](DataFolder& f) { f.inputTables(); }},
      {"stored nulls", storedNulls},
      {"live session", liveSessionOnOrdinaryUse},
  };
  for (const auto& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    DataFolder folder;
    fixture.fill(folder);
    auto db = folder.open();
    for (const ToolSpec& spec : toolSpecs()) {
      for (const std::string& args : argumentSets(spec.name)) {
        SCOPED_TRACE(spec.name + " " + args);
        const json::Value answer = testing::callTool(spec.name, args, *db);
        // Strict mode also reports keys the schema does not declare. Each fault is a non-fatal
        // failure, so one run shows them all.
        for (const std::string& fault : testing::schemaViolations(spec.outputSchema, answer, /*strict=*/true)) {
          ADD_FAILURE() << fault;
        }
      }
    }
  }
}

// The schemas are precise enough to notice an answer that lost a key or
// changed a type.
TEST(OutputSchema, ABrokenAnswerIsNoticed) {
  DataFolder folder;
  liveSessionOnOrdinaryUse(folder);
  auto db = folder.open();
  const json::Value today = testing::callTool("get_today", *db);
  const json::Value& schema = findTool("get_today")->outputSchema;
  // The untouched answer has to fit first; otherwise the broken copies below could be refused for
  // an unrelated reason and prove nothing.
  ASSERT_TRUE(testing::schemaViolations(schema, today, true).empty());

  // Two of these reach into the first row of top_apps, so the fixture has to hold app use from
  // today.
  const std::function<void(json::Object&)> breakages[] = {
      [](json::Object& o) { o.erase("top_apps"); },
      [](json::Object& o) { o["total_seconds"] = json::Value("1 hour"); },
      [](json::Object& o) { o["date"] = json::Value(); },
      [](json::Object& o) { o["top_apps"].asArray()[0].asObject()["session_count"] = json::Value(1.5); },
      // A nullable text takes text or null, nothing else.
      [](json::Object& o) { o["top_apps"].asArray()[0].asObject()["app_name"] = json::Value(5); },
      [](json::Object& o) { o["extra"] = json::Value(1); },  // undeclared: only the strict check minds
  };
  for (const auto& breakage : breakages) {
    // Each breakage works on its own copy. On a shared one, the first would remove top_apps and
    // the later ones would have no row to change.
    json::Value broken = today;
    breakage(broken.asObject());
    EXPECT_FALSE(testing::schemaViolations(schema, broken, true).empty());
  }
}

// Hosts that map schemas onto one type per schema refuse `"type": [...]`:
// several types are always spelled as anyOf branches.
TEST(OutputSchema, NoSchemaListsSeveralTypesInOneType) {
  // The members of `properties` are names, not keywords: a property may be called "type".
  std::function<void(const json::Value&, const std::string&, bool)> walk = [&](const json::Value& v,
                                                                                const std::string& path, bool names) {
    if (v.isObject()) {
      // With names set, "type" is a property's name and its value is a schema, so the check does
      // not apply.
      if (const json::Value* type = v.find("type"); type != nullptr && !names) {
        EXPECT_TRUE(type->isString()) << path;
      }
      // The flag holds for one level. In {"properties": {"type": {"type": "string"}}} the outer
      // "type" is passed over as a name, and the inner one is checked as a keyword. A property
      // that is itself called "properties" is likewise walked as an ordinary schema.
      for (const auto& [key, member] : v.asObject()) walk(member, path + "." + key, !names && key == "properties");
    } else if (v.isArray()) {
      // Array elements, such as the branches of anyOf, are schemas again, so their keys count as
      // keywords.
      for (size_t i = 0; i < v.asArray().size(); ++i) walk(v.asArray()[i], path + "[" + std::to_string(i) + "]", false);
    }
  };
  for (const ToolSpec& spec : toolSpecs()) {
    walk(spec.outputSchema, spec.name + ".outputSchema", false);
    // The complete catalog entry is walked too, with the optional details switched on, so a type
    // list elsewhere in the entry is also found.
    walk(toolEntry(spec, EntryDetail{.title = true, .hints = true, .argumentFacts = true, .outputSchema = true, .meta = true}),
         spec.name, false);
  }
}

}  // namespace
}  // namespace velk::tools
