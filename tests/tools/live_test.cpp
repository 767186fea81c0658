// One rule for the session in progress: every total over a range holding the
// present includes its in-range seconds; tools that list or classify
// recorded sessions leave it out and say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "platform/calendar.h"
#include "json/json_io.h"
#include "support/fixture.h"
#include "tools/dispatch.h"
#include "tools/live.h"

namespace velk::testing {
namespace {

using json::Value;

double nowUnix() { return platform::unixSecondsFromInstant(platform::currentInstant()); }
double midnightUnix() { return platform::unixSecondsFromInstant(*platform::startOfDay(platform::currentInstant())); }

std::string sessionJson(const std::string& app, double start, const std::string& stream = "app_usage") {
  char ts[64];
  std::snprintf(ts, sizeof ts, "%.3f", start);
  return "{\"app_name\": \"" + app + "\", \"start_timestamp\": " + ts + ", \"stream_type\": \"" + stream + "\"}";
}

const Value& rowWith(const Value& rows, const std::string& key, const std::string& value) {
  for (const Value& row : rows.asArray()) {
    const Value* v = row.find(key);
    if (v && v->isString() && v->asString() == value) return row;
  }
  throw std::runtime_error("no row with " + key + " = " + value);
}

// Today: A 300 s, B 600 s (web), Live 100 s (recorded earlier, category
// Chat); and an older day that no range of today reaches.
DataFolder& todayWithLive(DataFolder& folder, double liveStart) {
  folder.add({Session{"A", 300, localTimestamp(0, "00:00:01")},
              Session{"B", 600, localTimestamp(0, "00:00:02"), "web_usage"},
              Session{"Live", 100, localTimestamp(0, "00:00:03")},
              Session{"Old", 5000, localTimestamp(3, "12:00:00")}});
  folder.categories({{"Live", "Chat"}, {"A", "Work"}});
  folder.sessionFile(sessionJson("Live", liveStart));
  return folder;
}

TEST(LiveSession, EveryTotalOfARangeHoldingNowIncludesItsInRangeSeconds) {
  // Started two minutes ago, but never before midnight: all of it is today.
  const double start = std::max(nowUnix() - 120, midnightUnix() + 0.5);
  DataFolder folder;
  todayWithLive(folder, start);
  auto db = folder.open();

  using Pick = std::function<double(const Value&)>;
  const auto field = [](std::string a, std::string b = "") -> Pick {
    return [a, b](const Value& v) { return num(b.empty() ? at(v, a) : at(at(v, a), b)); };
  };
  const auto row = [](std::string list, std::string key, std::string value, std::string figure) -> Pick {
    return [=](const Value& v) { return num(at(rowWith(at(v, list), key, value), figure)); };
  };
  struct Case {
    const char* tool;
    const char* args;
    Pick figure;
    double recorded;
  } cases[] = {
      {"get_range_totals", R"({"since": "today"})", field("total_seconds"), 1000},
      {"get_today", "{}", field("total_seconds"), 1000},
      {"get_top_apps", R"({"since": "today"})", row("apps", "app_name", "Live", "total_seconds"), 100},
      {"get_top_categories", R"({"since": "today"})", row("categories", "category", "Chat", "total_seconds"), 100},
      {"compare_periods", R"({"current_since": "today"})", field("current_total", "total_seconds"), 1000},
      {"compare_periods", R"({"current_since": "today"})", row("app_deltas", "app_name", "Live", "current_seconds"), 100},
      {"get_daily_trend", R"({"since": "today"})", row("days", "day", localDate(0), "total_seconds"), 1000},
      {"get_daily_trend", R"({"since": "today", "app_name": "Live"})", row("days", "day", localDate(0), "total_seconds"), 100},
      {"get_daily_app_breakdown", R"({"since": "today"})", row("rows", "app_name", "Live", "total_seconds"), 100},
      {"get_app_detail", R"({"app_name": "Live", "since": "today"})", field("summary", "total_seconds"), 100},
      {"get_app_detail", R"({"app_name": "Live", "since": "today"})", row("daily_trend", "day", localDate(0), "total_seconds"), 100},
      {"get_category_trend", R"({"since": "today"})", row("rows", "category", "Chat", "total_seconds"), 100},
      {"get_first_last_use", R"({"since": "today"})", row("days", "day", localDate(0), "total_seconds"), 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    const double before = nowUnix() - start;
    const Value answer = callTool(c.tool, c.args, *db);
    const double after = nowUnix() - start;
    const double live = c.figure(answer) - c.recorded;
    EXPECT_GE(live, before - 0.01);
    EXPECT_LE(live, after + 0.01);
  }

  // The pairs that used to disagree now give one figure.
  const double totals = num(at(callTool("get_range_totals", R"({"since": "today"})", *db), "total_seconds"));
  const double compared =
      num(at(at(callTool("compare_periods", R"({"current_since": "today"})", *db), "current_total"), "total_seconds"));
  EXPECT_NEAR(totals, compared, 1.0);
  const double today = num(at(callTool("get_today", *db), "total_seconds"));
  const double trend =
      num(at(rowWith(at(callTool("get_daily_trend", R"({"since": "today"})", *db), "days"), "day", localDate(0)),
             "total_seconds"));
  EXPECT_NEAR(today, trend, 1.0);
}

// A session that began before the range counts with its part inside it, and
// one that runs past midnight counts on each of its days.
TEST(LiveSession, OnlyThePartInsideTheRangeCountsOnEachDay) {
  DataFolder folder;
  folder.add(Session{"A", 300, localTimestamp(0, "00:00:01")});
  const double start = midnightUnix() - 1800;  // 23:30 yesterday
  folder.sessionFile(sessionJson("Live", start));
  const double now = nowUnix();
  const time::TimeRange twoDays{localTimestamp(1, "00:00:00"), localTimestamp(-1, "00:00:00")};
  const auto live = tools::liveInRange(folder.file("current_session.json"), twoDays, now);
  ASSERT_TRUE(live);
  ASSERT_EQ(live->days.size(), 2u);
  EXPECT_EQ(live->days[0].first, localDate(1));
  EXPECT_NEAR(live->days[0].second, 1800, 0.01);
  EXPECT_EQ(live->days[1].first, localDate(0));
  EXPECT_NEAR(live->days[1].second, now - midnightUnix(), 0.01);

  const time::TimeRange today{localTimestamp(0, "00:00:00"), localTimestamp(-1, "00:00:00")};
  const auto part = tools::liveInRange(folder.file("current_session.json"), today, now);
  ASSERT_TRUE(part);
  EXPECT_NEAR(part->seconds, now - midnightUnix(), 0.01);
  ASSERT_EQ(part->days.size(), 1u);

  // A range that ends before now never reads the file.
  const time::TimeRange past{localTimestamp(3, "00:00:00"), localTimestamp(0, "00:00:00")};
  EXPECT_FALSE(tools::liveInRange(folder.file("current_session.json"), past, now));
}

// Listing and classifying tools and the distributions leave it out, and say
// so with its app and minutes.
TEST(LiveSession, ToolsThatLeaveItOutSaySo) {
  DataFolder folder;
  todayWithLive(folder, std::max(nowUnix() - 125, midnightUnix() + 0.5));
  auto db = folder.open();
  for (const char* tool : {"get_sessions", "get_longest_sessions", "get_session_buckets", "get_focus_blocks",
                           "get_pickup_count", "get_app_transitions", "get_context_switches",
                           "get_hourly_distribution", "get_weekday_breakdown", "get_heatmap", "get_typical_day",
                           "get_time_of_day_split", "get_weekend_vs_weekday"}) {
    const json::Value args = *json::parseOrNothing(R"({"since": "today"})");
    const tools::ToolAnswer answer = tools::answerTool(tool, &args, *db);
    ASSERT_EQ(answer.notices.size(), 1u) << tool;
    EXPECT_EQ(answer.notices[0].rfind("the session in progress (Live, ", 0), 0u) << answer.notices[0];
    EXPECT_NE(answer.notices[0].find(" min in this range) is not counted here"), std::string::npos);
  }
  // Without a session in progress nothing is said.
  const json::Value past = *json::parseOrNothing(R"({"since": "7d", "until": "today"})");
  EXPECT_TRUE(tools::answerTool("get_sessions", &past, *db).notices.empty());
}

}  // namespace
}  // namespace velk::testing
