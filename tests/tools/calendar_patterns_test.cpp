#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"

namespace velk::testing {
namespace {


using Texts = std::vector<std::string>;

Texts strings(const json::Value& array) {
  Texts out;
  for (const auto& v : array.asArray()) out.push_back(v.asString());
  return out;
}

// Rows reduced to the named columns, joined by "|", for compact expectations.
Texts rowTexts(const json::Value& rows, const std::vector<std::string>& keys) {
  Texts out;
  for (const auto& row : rows.asArray()) {
    std::string line;
    for (const auto& key : keys) {
      const json::Value& v = at(row, key);
      if (!line.empty()) line += "|";
      line += v.isString() ? v.asString() : std::to_string(static_cast<long long>(num(v)));
    }
    out.push_back(line);
  }
  return out;
}

std::string sinceUntil(const std::string& since, const std::string& until, const std::string& more = "") {
  return R"({"since": ")" + since + R"(", "until": ")" + until + "\"" + more + "}";
}

TEST(Heatmap, CellsAndFilters) {
  DataFolder folder;
  folder.add({
      {"com.a", 100, "2024-05-12T09:15:00", "web_usage"},  // a Sunday
      {"com.a", 200, "2024-05-12T09:30:00"},
      {"com.b", 300, "2024-05-12T09:40:00", "web_usage"},
      {"com.a", 50, "2024-05-13T22:05:00", "web_usage"},
      {"com.a", 70, "2024-05-13T22:05:00", "web_usage", std::string("imported")},  // twin: dropped
  });
  auto db = folder.open();
  struct Case {
    std::string filters;
    Texts cells;  // weekday|hour|total_seconds|session_count
  } cases[] = {
      {"", {"0|9|600|3", "1|22|50|1"}},
      // The app filter is bound before the stream filter; the app name is
      // resolved loosely first.
      {R"(, "app_name": "COM A", "stream_type": "web_usage")", {"0|9|100|1", "1|22|50|1"}},
      {R"(, "stream_type": "web_usage")", {"0|9|400|2", "1|22|50|1"}},
      {R"(, "app_name": "com.b")", {"0|9|300|1"}},
      {R"(, "app_name": "nothing.like.it")", {}},
  };
  for (const auto& c : cases) {
    auto result = callTool("get_heatmap", sinceUntil("2024-05-01", "2024-06-01", c.filters), *db);
    EXPECT_EQ(rowTexts(at(result, "cells"), {"weekday", "hour", "total_seconds", "session_count"}), c.cells)
        << c.filters;
    EXPECT_EQ(at(result, "weekday_key").asString(), "0=Sunday..6=Saturday");
  }
  auto empty = callTool("get_heatmap", sinceUntil("2023-01-01", "2023-02-01"), *db);
  EXPECT_TRUE(at(empty, "cells").asArray().empty());
  EXPECT_EQ(at(empty, "weekday_key").asString(), "0=Sunday..6=Saturday");
}

TEST(DailyAppBreakdown, TopAppsPerDayWithClampedEcho) {
  DataFolder folder;
  folder.add({
      {"A", 300, localTimestamp(3, "09:00:00")},
      {"B", 200, localTimestamp(3, "10:00:00")},
      {"C", 100, localTimestamp(3, "11:00:00")},
      {"A", 50, localTimestamp(2, "09:00:00")},
      {"D", 500, localTimestamp(2, "10:00:00")},
  });
  auto db = folder.open();
  const std::string d3 = localDate(3), d2 = localDate(2);
  struct Case {
    const char* args;
    int64_t echoed;
    Texts rows;  // day|app_name|rank
  } cases[] = {
      {"{}", 5, {d3 + "|A|1", d3 + "|B|2", d3 + "|C|3", d2 + "|D|1", d2 + "|A|2"}},
      {R"({"top_per_day": 2})", 2, {d3 + "|A|1", d3 + "|B|2", d2 + "|D|1", d2 + "|A|2"}},
      {R"({"top_per_day": 0})", 1, {d3 + "|A|1", d2 + "|D|1"}},
      {R"({"top_per_day": -4})", 1, {d3 + "|A|1", d2 + "|D|1"}},
      {R"({"top_per_day": 80})", 50, {d3 + "|A|1", d3 + "|B|2", d3 + "|C|3", d2 + "|D|1", d2 + "|A|2"}},
  };
  for (const auto& c : cases) {
    auto result = callTool("get_daily_app_breakdown", c.args, *db);
    EXPECT_EQ(num(at(result, "top_per_day")), c.echoed) << c.args;
    EXPECT_EQ(rowTexts(at(result, "rows"), {"day", "app_name", "rank"}), c.rows) << c.args;
  }
}

TEST(CategoryTrend, PerDayCategoriesOrNote) {
  DataFolder folder;
  folder.add({
      {"A", 100, localTimestamp(3, "09:00:00")},
      {"B", 200, localTimestamp(3, "10:00:00")},
      {"C", 400, localTimestamp(3, "11:00:00")},
      {"C", 1000, localTimestamp(3, "11:00:00"), "app_usage", std::string("imported")},  // twin: dropped
      {"X", 50, localTimestamp(3, "12:00:00")},
      {"A", 10, localTimestamp(2, "09:00:00")},
  });
  auto bare = callTool("get_category_trend", *folder.open());
  EXPECT_EQ(at(bare, "note").asString(), "No category mappings database found.");
  EXPECT_TRUE(at(bare, "rows").asArray().empty());
  EXPECT_TRUE(at(at(bare, "range"), "start").isString());

  folder.categories({{"A", "Work"}, {"B", "Work"}, {"C", "Fun"}});
  auto result = callTool("get_category_trend", *folder.open());
  EXPECT_EQ(result.find("note"), nullptr);
  const std::string d3 = localDate(3), d2 = localDate(2);
  EXPECT_EQ(rowTexts(at(result, "rows"), {"day", "category", "total_seconds", "session_count"}),
            (Texts{d3 + "|Fun|400|1", d3 + "|Work|300|2", d3 + "|Uncategorized|50|1", d2 + "|Work|10|1"}));
}

TEST(FirstLastUse, OneStreamTypePerCall) {
  DataFolder folder;
  folder.add({
      {"A", 10, localTimestamp(3, "08:00:00")},
      {"B", 20, localTimestamp(3, "17:30:00")},
      {"W", 30, localTimestamp(3, "07:00:00"), "web_usage"},
      {"W", 40, localTimestamp(3, "23:00:00"), "web_usage"},
      {"A", 50, localTimestamp(2, "12:00:00")},
  });
  auto db = folder.open();
  const std::string d3 = localDate(3), d2 = localDate(2);
  struct Case {
    const char* args;
    const char* stream;
    Texts days;  // first_session|last_session|total_seconds|session_count
  } cases[] = {
      {"{}",
       "app_usage",
       {d3 + "T08:00:00|" + d3 + "T17:30:00|30|2", d2 + "T12:00:00|" + d2 + "T12:00:00|50|1"}},
      {R"({"stream_type": "web_usage"})", "web_usage", {d3 + "T07:00:00|" + d3 + "T23:00:00|70|2"}},
  };
  for (const auto& c : cases) {
    auto result = callTool("get_first_last_use", c.args, *db);
    EXPECT_EQ(at(result, "stream_type").asString(), c.stream);
    EXPECT_EQ(rowTexts(at(result, "days"), {"first_session", "last_session", "total_seconds", "session_count"}),
              c.days)
        << c.args;
  }
}

TEST(ActiveDays, CalendarWalk) {
  DataFolder folder;
  folder.add({
      {"A", 100, "2024-05-08T09:00:00"},
      {"A", 100, "2024-05-09T10:00:00"},
      {"A", 100, "2024-06-12T12:00:00"},
      {"A", 0, "2024-06-20T12:00:00"},  // a day of zero seconds is not active
  });
  auto db = folder.open();
  struct Case {
    const char* since;
    const char* until;
    Texts active;
    Texts zero;
  } cases[] = {
      {"2024-06-11", "2024-06-14", {"2024-06-12"}, {"2024-06-11", "2024-06-13"}},
      {"2024-06-19", "2024-06-21", {}, {"2024-06-19", "2024-06-20"}},
      // The first day is walked whole though the range starts at 14:00 (its
      // morning session lies outside the range); the end's own day is not
      // walked though the range reaches into its afternoon.
      {"2024-05-08T14:00", "2024-05-10T16:00", {"2024-05-09"}, {"2024-05-08"}},
      // Daylight-saving changes: days of 23 and 25 hours.
      {"2024-03-30", "2024-04-02", {}, {"2024-03-30", "2024-03-31", "2024-04-01"}},
      {"2024-10-26", "2024-10-29", {}, {"2024-10-26", "2024-10-27", "2024-10-28"}},
      {"2024-05-10", "2024-05-10", {}, {}},
  };
  for (const auto& c : cases) {
    auto result = callTool("get_active_days", sinceUntil(c.since, c.until), *db);
    EXPECT_EQ(texts(at(result, "active_days"), "day"), c.active) << c.since;
    EXPECT_EQ(num(at(result, "active_day_count")), static_cast<double>(c.active.size())) << c.since;
    EXPECT_EQ(strings(at(result, "zero_days")), c.zero) << c.since;
    EXPECT_EQ(num(at(result, "zero_day_count")), static_cast<double>(c.zero.size())) << c.since;
  }
}

TEST(ActiveDays, DefaultRangeIncludesToday) {
  DataFolder folder;
  folder.add(Session{"A", 100, localTimestamp(2, "10:00:00")});
  auto result = callTool("get_active_days", *folder.open());
  const Texts zero = strings(at(result, "zero_days"));
  // "30d" starts 30 days ago and ends at the start of tomorrow.
  ASSERT_EQ(zero.size(), 30u);
  EXPECT_EQ(zero.front(), localDate(30));
  EXPECT_EQ(zero.back(), localDate(0));
  EXPECT_EQ(texts(at(result, "active_days"), "day"), Texts{localDate(2)});
}

TEST(UsageStreaks, LongestThenMostRecent) {
  DataFolder folder;
  for (int daysAgo : {10, 9, 8, 6, 5, 4, 2}) folder.add(Session{"A", 60, localTimestamp(daysAgo, "10:00:00")});
  // Two sessions on one day make one day, not two.
  folder.add(Session{"B", 60, localTimestamp(9, "11:00:00")});
  auto db = folder.open();
  const Texts all = {localDate(6) + "|" + localDate(4) + "|3", localDate(10) + "|" + localDate(8) + "|3",
                     localDate(2) + "|" + localDate(2) + "|1"};
  struct Case {
    const char* args;
    size_t count;
  } cases[] = {{"{}", 3}, {R"({"limit": 2})", 2}, {R"({"limit": 0})", 1}, {R"({"limit": -5})", 1}};
  for (const auto& c : cases) {
    auto result = callTool("get_usage_streaks", c.args, *db);
    EXPECT_EQ(rowTexts(at(result, "streaks"), {"start_day", "end_day", "length"}),
              Texts(all.begin(), all.begin() + static_cast<long>(c.count)))
        << c.args;
  }
}

TEST(UsageStreaks, AtMostAHundred) {
  DataFolder folder;
  std::vector<Session> sessions;
  for (int i = 0; i < 101; ++i) sessions.push_back(Session{"A", 60, localTimestamp(1 + 2 * i, "10:00:00")});
  folder.add(sessions);
  auto result = callTool("get_usage_streaks", R"({"limit": 500})", *folder.open());
  const auto& streaks = at(result, "streaks");
  ASSERT_EQ(streaks.asArray().size(), 100u);
  EXPECT_EQ(at(at(streaks, 0), "start_day").asString(), localDate(1));
}

TEST(UsageStreaks, ZeroSecondDaysCountUnlikeActiveDays) {
  DataFolder folder;
  folder.add({
      {"A", 60, localTimestamp(4, "10:00:00")},
      {"A", 0, localTimestamp(3, "10:00:00")},
      {"A", 60, localTimestamp(2, "10:00:00")},
  });
  auto db = folder.open();
  auto streaks = callTool("get_usage_streaks", *db);
  EXPECT_EQ(rowTexts(at(streaks, "streaks"), {"start_day", "end_day", "length"}),
            Texts{localDate(4) + "|" + localDate(2) + "|3"});
  auto active = callTool("get_active_days", sinceUntil(localDate(4), localDate(1)), *db);
  EXPECT_EQ(texts(at(active, "active_days"), "day"), (Texts{localDate(4), localDate(2)}));
  EXPECT_EQ(strings(at(active, "zero_days")), Texts{localDate(3)});
}

// A range of centuries is answered without its zero days rather than with
// millions of them.
TEST(ActiveDays, RangesTooLongToWalkGiveTheShortResult) {
  DataFolder folder;
  folder.add(Session{"A", 60, localTimestamp(1, "10:00:00")});
  auto result = callTool("get_active_days", R"({"since": "all", "until": "9999-12-31"})", *folder.open());
  EXPECT_EQ(num(at(result, "active_day_count")), 1);
  EXPECT_FALSE(result.find("zero_days"));
  EXPECT_FALSE(result.find("zero_day_count"));
}

}  // namespace
}  // namespace velk::testing
