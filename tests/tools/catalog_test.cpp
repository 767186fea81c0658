#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <set>

#include "json/json_io.h"
#include "support/fixture.h"
#include "tools/catalog.h"
#include "tools/dispatch.h"
#include "tools/handler_error.h"

namespace velk::tools {
namespace {

TEST(Catalog, FortyToolsInOrderWithTheirSchemas) {
  json::Array catalog = toolCatalog();
  ASSERT_EQ(catalog.size(), 40u);
  EXPECT_EQ(catalog.front().find("name")->asString(), "get_schema");
  EXPECT_EQ(catalog.back().find("name")->asString(), "get_input_event_counts");
  std::set<std::string> names, numberProps, withRequired;
  for (const json::Value& e : catalog) {
    names.insert(e.find("name")->asString());
    const json::Value* schema = e.find("inputSchema");
    EXPECT_EQ(schema->find("type")->asString(), "object");
    if (schema->find("required")) withRequired.insert(e.find("name")->asString());
    for (const auto& [prop, def] : schema->find("properties")->asObject()) {
      EXPECT_EQ(def.asObject().size(), 2u);
      if (def.find("type")->asString() == "number") numberProps.insert(e.find("name")->asString() + "." + prop);
    }
  }
  EXPECT_EQ(names.size(), 40u);
  EXPECT_EQ(withRequired, (std::set<std::string>{"get_app_detail", "raw_query"}));
  EXPECT_EQ(numberProps,
            (std::set<std::string>{"get_focus_blocks.min_duration_seconds", "get_pickup_count.threshold_seconds"}));
  EXPECT_TRUE(catalog.front().find("inputSchema")->find("properties")->asObject().empty());
}

TEST(Catalog, TextsCarryTheirExactCharacters) {
  json::Array catalog = toolCatalog();
  auto description = [&](const std::string& name) {
    for (const auto& e : catalog) {
      if (e.find("name")->asString() == name) return e.find("description")->asString();
    }
    return std::string();
  };
  EXPECT_NE(description("get_heatmap").find("Weekday \u00d7 hour"), std::string::npos);
  EXPECT_NE(description("get_app_transitions").find("(from_app \u2192 to_app)"), std::string::npos);
  EXPECT_NE(description("get_context_switches").find("day \u2014 a proxy"), std::string::npos);
}

TEST(Catalog, EveryToolHasATitleHintsAnOutputSchemaAndArgumentExamples) {
  std::set<std::string> titles;
  for (const ToolSpec& spec : toolSpecs()) {
    SCOPED_TRACE(spec.name);
    EXPECT_FALSE(spec.title.empty());
    titles.insert(spec.title);
    EXPECT_TRUE(spec.hints.readOnly && !spec.hints.destructive && spec.hints.idempotent && !spec.hints.openWorld);
    ASSERT_TRUE(spec.outputSchema.isObject());
    EXPECT_EQ(spec.outputSchema.find("type")->asString(), "object");
    EXPECT_FALSE(spec.outputSchema.find("required")->asArray().empty());
    for (const Prop& p : spec.properties) {
      EXPECT_FALSE(p.facts.example.empty()) << p.name;
      // Every count the handlers clamp says so.
      if (p.name == "limit" || p.name == "top_per_day") {
        EXPECT_EQ(p.facts.minimum, 1.0) << p.name;
        EXPECT_TRUE(p.facts.maximum && p.facts.defaultValue) << p.name;
      }
    }
    // The richer entry states them; the plain one (above) does not.
    const json::Value entry = toolEntry(spec, EntryDetail{true, true, true, true, true});
    EXPECT_EQ(entry.find("title")->asString(), spec.title);
    EXPECT_EQ(entry.find("annotations")->find("title")->asString(), spec.title);
    EXPECT_TRUE(entry.find("outputSchema")->isObject());
    EXPECT_EQ(entry.find("_meta"), nullptr);  // none has any yet
  }
  EXPECT_EQ(titles.size(), toolSpecs().size());

  // A tool's `_meta` is written only when asked for.
  ToolSpec withMeta = ToolSpec(toolSpecs()[2]).withMeta(json::Value(json::Object{{"ui", json::Value("ui://x")}}));
  EXPECT_EQ(toolEntry(withMeta, EntryDetail{.meta = true}).find("_meta")->find("ui")->asString(), "ui://x");
  EXPECT_EQ(toolEntry(withMeta).find("_meta"), nullptr);
}

// A day of use wide enough that every limit clamps: more rows than any
// maximum in every list a limit cuts.
void wideUse(testing::DataFolder& folder) {
  using testing::localTimestamp;
  std::vector<testing::Session> sessions(10001, testing::Session{"com.busy", 1, localTimestamp(0, "00:00:01")});
  std::vector<std::pair<std::string, std::string>> categories;
  for (int i = 0; i < 600; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "01:%02d:%02d", i / 60, i % 60);
    const std::string n = std::to_string(i);
    sessions.push_back({"app." + n, 1.0 + i, localTimestamp(0, time)});
    sessions.push_back({"https://site" + n + ".example/", 1.0 + i, localTimestamp(0, time), "web_usage"});
    sessions.push_back({"media." + n, 1.0 + i, localTimestamp(0, time), "media_usage"});
    sessions.push_back({"old." + n, 1.0 + i, localTimestamp(10, time)});
    categories.emplace_back("app." + n, "category " + n);
  }
  for (int day = 2; day <= 400; day += 2) sessions.push_back({"app.streak", 60, localTimestamp(day, "12:00:00")});
  folder.add(sessions).categories(categories).inputTables();
  const std::string now = std::to_string(static_cast<long long>(std::time(nullptr)) - 60);
  std::string input = "BEGIN;";
  for (int i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);
    input += "INSERT INTO keystroke_events VALUES (" + now + ", 'b." + n + "', " + n + ", NULL, 0);";
    input += "INSERT INTO mouse_events VALUES (" + now + ", 'b." + n + "', 0, 1, 1, 0);";
    input += "INSERT INTO typed_words VALUES ('w" + n + "', 'b', '" + testing::localDate(0) + " 00:00', 1);";
  }
  testing::execSql(folder.file("input-tracking.db"), input + "COMMIT;");
}

// The answer without its range echo, which moves with the clock.
std::string withoutRanges(json::Value answer) {
  for (const char* key : {"range", "current_range", "previous_range"}) answer.asObject().erase(key);
  return *json::write(answer, json::WriteOptions{});
}

// The defaults and bounds the catalog states are the ones the handlers use:
// stating the default changes nothing, and so does going past a bound, while
// stepping inside the maximum does.
TEST(Catalog, ArgumentFactsAreWhatTheHandlersDo) {
  testing::DataFolder folder;
  wideUse(folder);
  auto db = folder.open();
  const auto answer = [&](const std::string& tool, const json::Object& args) {
    return withoutRanges(testing::callTool(tool, *json::write(json::Value(args), json::WriteOptions{}), *db));
  };
  size_t checked = 0;
  for (const ToolSpec& spec : toolSpecs()) {
    json::Object base;
    for (const Prop& p : spec.properties) {
      if (p.name == "since" || p.name == "current_since") base[p.name] = json::Value("all");
    }
    if (spec.name == "get_abandoned_apps") base.clear();  // its lists need the default adjacent ranges
    if (spec.name == "get_app_detail") base["app_name"] = json::Value("app.1");
    for (const Prop& p : spec.properties) {
      SCOPED_TRACE(spec.name + "." + p.name);
      const auto with = [&](json::Value v) {
        json::Object args = base;
        args[p.name] = std::move(v);
        return answer(spec.name, args);
      };
      json::Object without = base;
      without.erase(p.name);
      if (p.facts.defaultValue) {
        EXPECT_EQ(answer(spec.name, without), with(*p.facts.defaultValue));
        ++checked;
      }
      if (p.facts.minimum) {
        EXPECT_EQ(with(json::Value(*p.facts.minimum)), with(json::Value(*p.facts.minimum - 1)));
      }
      if (p.facts.maximum) {
        const double max = *p.facts.maximum;
        EXPECT_EQ(with(json::Value(max)), with(json::Value(max + 1)));
        EXPECT_NE(with(json::Value(max)), with(json::Value(max - 1)));
      }
    }
  }
  EXPECT_GT(checked, 40u);
}

// Units are stated per member in the catalog and never leak into the output
// schemas clients see.
TEST(Catalog, UnitsAreStatedOutsideTheSchemas) {
  for (const ToolSpec& spec : toolSpecs()) {
    EXPECT_NE(spec.handler, nullptr) << spec.name;
    const std::string listed = json::write(toolEntry(spec, EntryDetail{.outputSchema = true}), json::WriteOptions{}).value_or("");
    EXPECT_EQ(listed.find("x-velk-unit"), std::string::npos) << spec.name;
  }
  const ToolSpec& detail = *findTool("get_app_detail");
  EXPECT_EQ(detail.unitOf("longest_session"), Unit::Seconds);
  EXPECT_EQ(detail.unitOf("summary.total_seconds"), Unit::Seconds);
  EXPECT_EQ(detail.unitOf("session_count"), std::nullopt);
  EXPECT_EQ(findTool("compare_periods")->unitOf("percent_change"), Unit::Percent);
  EXPECT_EQ(findTool("compare_periods")->unitOf("delta_seconds"), Unit::Seconds);
  EXPECT_TRUE(findTool("raw_query")->units.empty());
}

TEST(Dispatch, EveryCatalogNameIsRoutedAndOthersAreUnknown) {
  testing::DataFolder folder;
  auto db = folder.open();
  for (const char* name : {"Get_Today", "get_today ", "", "today"}) {
    try {
      callTool(name, nullptr, *db);
      ADD_FAILURE() << name;
    } catch (const HandlerError& e) {
      EXPECT_EQ(e.description(), std::string("Unknown tool: ") + name);
    }
  }
  for (const ToolSpec& spec : toolSpecs()) {
    try {
      callTool(spec.name, nullptr, *db);
    } catch (const HandlerError& e) {
      EXPECT_NE(e.kind(), HandlerError::Kind::UnknownTool) << spec.name;
    } catch (const Error&) {
      // Database errors (for instance without the input database) are fine here.
    }
  }
}

}  // namespace
}  // namespace velk::tools
