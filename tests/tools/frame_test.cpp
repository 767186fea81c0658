#include <gtest/gtest.h>

#include "json/json_io.h"
#include "support/fixture.h"
#include "tools/dispatch.h"
#include "tools/frame.h"

namespace velk::tools {
namespace {

using testing::at;
using testing::DataFolder;
using testing::num;
using testing::Session;

// An empty app_name means no filter. Matched loosely it would pick the app
// with the most recorded time and hide every other one.
TEST(AppFilter, AnEmptyNameFiltersNothing) {
  DataFolder folder;
  folder.add({Session{"com.example.Big", 500, testing::localTimestamp(2, "09:00:00")},
              Session{"com.example.Small", 100, testing::localTimestamp(2, "10:00:00")}});
  auto db = folder.open();
  for (const char* args : {R"({"app_name": "", "since": "7d"})", R"({"since": "7d"})"}) {
    EXPECT_EQ(num(at(testing::callTool("get_sessions", args, *db), "count")), 2) << args;
    auto hours = at(testing::callTool("get_hourly_distribution", args, *db), "hours");
    EXPECT_EQ(hours.asArray().size(), 2u) << args;
    EXPECT_TRUE(at(testing::callTool("get_typical_day", args, *db), "app_name").isNull()) << args;
    EXPECT_EQ(at(testing::callTool("get_heatmap", args, *db), "cells").asArray().size(), 2u) << args;
    EXPECT_EQ(at(testing::callTool("get_daily_trend", args, *db), "days").asArray().size(), 1u) << args;
  }
  // A real name still filters, loosely resolved.
  auto typical = testing::callTool("get_typical_day", R"({"app_name": "small"})", *db);
  EXPECT_EQ(at(typical, "app_name").asString(), "com.example.Small");
  EXPECT_EQ(at(typical, "hours").asArray().size(), 1u);
}

// A name that matches no recorded app answers as before (no rows) and says
// so, with the nearest recorded names, in every tool with an app filter.
TEST(AppFilter, ANameMatchingNoAppIsSaidWithTheNearestNames) {
  DataFolder folder;
  folder.add({Session{"com.tinyspeck.slackmacgap", 500, testing::localTimestamp(1, "09:00:00")},
              Session{"com.apple.Safari", 100, testing::localTimestamp(1, "10:00:00")}});
  auto db = folder.open();
  for (const char* tool : {"get_sessions", "get_hourly_distribution", "get_daily_trend", "get_heatmap",
                           "get_typical_day", "get_app_detail"}) {
    const json::Value slak = *json::parseOrNothing(R"({"app_name": "Slak", "since": "7d"})");
    const ToolAnswer answer = answerTool(tool, &slak, *db);
    EXPECT_EQ(answer.notices, std::vector<std::string>{"app_name: no recorded app matches \"Slak\" (did you mean "
                                                       "com.tinyspeck.slackmacgap?); the answer holds no rows for it"})
        << tool;
    const json::Value far = *json::parseOrNothing(R"({"app_name": "zzzzqqq", "since": "7d"})");
    EXPECT_EQ(answerTool(tool, &far, *db).notices,
              std::vector<std::string>{"app_name: no recorded app matches \"zzzzqqq\"; the answer holds no rows for it"})
        << tool;
    const json::Value slack = *json::parseOrNothing(R"({"app_name": "slack", "since": "7d"})");
    EXPECT_TRUE(answerTool(tool, &slack, *db).notices.empty()) << tool;
  }
}

// A range text that cannot be read still falls back to its default, and the
// answer says so; unknown argument names are named with the nearest real one.
TEST(Notices, FallbacksAndUnknownNamesAreSaid) {
  DataFolder folder;
  folder.inputTables();
  auto db = folder.open();
  struct Case {
    const char* tool;
    const char* args;
    std::vector<std::string> starts;  // the beginning of each notice, in order
  } cases[] = {
      {"get_top_apps", R"({"since": "7d", "limit": 3})", {}},
      {"get_top_apps", R"({"since": "this week"})", {"since: \"this week\" is not a range (did you mean this_week?); used 7d, from "}},
      {"get_top_apps", R"({"since": "yesterdayy"})", {"since: \"yesterdayy\" is not a range (did you mean yesterday?); used 7d, from "}},
      {"get_top_apps", R"({"since": "2026-13-45"})", {"since: \"2026-13-45\" is not a valid date; used 7d, from "}},
      {"get_top_apps", R"({"since": "2026-02-30"})", {"since: \"2026-02-30\" is not a valid date; used 7d, from "}},
      {"get_top_apps", R"({"since": "someday"})", {"since: \"someday\" is not a range (ranges: today, yesterday, this_week, last_week, "}},
      {"get_daily_trend", R"({"until": "2026-99-10"})", {"until: \"2026-99-10\" is not a valid date (yyyy-MM-dd, optionally THH:mm or THH:mm:ss; or today, "}},
      {"get_daily_trend", R"({"until": "next_week"})", {"until: \"next_week\" is not a date or a range word"}},
      {"get_daily_trend", R"({"until": "today"})", {}},
      {"get_top_apps", R"({"since": "2026-12-01", "until": "2026-11-01"})", {"the range is empty because its start 2026-12-01T00:00:00 is not before its end 2026-11-01T00:00:00"}},
      {"compare_periods", R"({"current_since": "2026-12-01", "current_until": "2026-11-01"})", {"the range is empty because its start 2026-12-01T00:00:00 is not before its end 2026-11-01T00:00:00 (current_since names the start, current_until the end)"}},
      {"compare_periods", R"({"current_since": "lastweek"})", {"current_since: \"lastweek\" is not a range"}},
      {"get_top_apps", R"({"bogus_opt": 1})", {"bogus_opt: get_top_apps has no such argument; ignored"}},
      {"get_top_apps", R"({"limt": 3, "since": "nope"})", {"limt: get_top_apps has no such argument; ignored (did you mean limit?)", "since: \"nope\" is not a range"}},
      {"get_schema", R"({"since": "7d"})", {"since: get_schema has no such argument; ignored"}},
      {"get_typing_intensity", R"({"granularity": "Day"})", {"granularity: \"day\" is not minute or hour; used hour"}},
      {"get_typing_intensity", R"({"granularity": "MINUTE"})", {}},
      {"get_cursor_heatmap", R"({"screen_id": 2.5})", {"screen_id: \"2.5\" is not a whole number; ignored (every screen)"}},
  };
  for (const auto& c : cases) {
    const json::Value args = *json::parseOrNothing(c.args);
    const ToolAnswer answer = answerTool(c.tool, &args, *db);
    EXPECT_EQ(answer.text, callTool(c.tool, &args, *db)) << c.args;  // the answer itself is unchanged
    ASSERT_EQ(answer.notices.size(), c.starts.size()) << c.args;
    for (size_t i = 0; i < c.starts.size(); ++i) {
      EXPECT_EQ(answer.notices[i].rfind(c.starts[i], 0), 0u) << answer.notices[i];
    }
  }
}

// Whether a range reads most of usage decides only how the table is read;
// it must say yes only where the two ends of a start_time index tell it.
TEST(RangeHoldsMostOfUsage, FromTheEndsOfAStartTimeIndex) {
  DataFolder folder;
  for (int day = 1; day <= 10; ++day) {
    folder.add(Session{"App", 60, "2024-05-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T12:00:00"});
  }
  const TimeRange all{"0000-01-01T00:00:00", "9999-01-01T00:00:00"};
  const TimeRange most{"2024-05-03T00:00:00", "2024-05-11T00:00:00"};
  const TimeRange few{"2024-05-08T00:00:00", "2024-05-11T00:00:00"};
  {
    auto db = folder.open();  // no index: finding the ends would read the table
    EXPECT_FALSE(rangeHoldsMostOfUsage(*db, all));
  }
  testing::execSql(folder.file("dazizezere.db"), "CREATE INDEX s ON usage(start_time);");
  auto db = folder.open();
  EXPECT_TRUE(rangeHoldsMostOfUsage(*db, all));
  EXPECT_TRUE(rangeHoldsMostOfUsage(*db, most));
  EXPECT_FALSE(rangeHoldsMostOfUsage(*db, few));
  // An end that is no date tells nothing.
  testing::execSql(folder.file("dazizezere.db"),
                   "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type) VALUES ('App', 1, 'later', 'app_usage');");
  EXPECT_FALSE(rangeHoldsMostOfUsage(*db, all));
}

}  // namespace
}  // namespace velk::tools
