/*
 * Checks the tools that spread usage over hours, days and weekdays, and the profile of a single
 * app, which combines a summary, a daily trend, an hourly distribution and the longest sessions.
 * Tests write rows into a DataFolder, open it and compare the JSON a tool returns. The helpers
 * pairs and days flatten result rows into vectors, so that one comparison covers the values, their
 * number and their order. Dates are fixed in May 2024, except in the test of the default range,
 * which places its rows relative to today.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/error.h"
#include "support/fixture.h"

namespace velk::testing {
namespace {

using json::Value;

// May 2024: the 4th is a Saturday, the 6th and 13th Mondays, the 7th a Tuesday.
constexpr const char* kMay = R"("since": "2024-05-01", "until": "2024-06-01")";

// kMay has no braces so that further members can follow it; the added text must therefore start
// with a comma.
std::string mayArgs(const std::string& more = "") { return "{" + std::string(kMay) + more + "}"; }

// (key, total) of each row, as numbers, in order.
std::vector<std::pair<double, double>> pairs(const Value& rows, const std::string& key, const std::string& total) {
  std::vector<std::pair<double, double>> out;
  for (const Value& row : rows.asArray()) out.emplace_back(num(at(row, key)), num(at(row, total)));
  return out;
}

std::vector<std::string> days(const Value& rows) {
  std::vector<std::string> out;
  for (const Value& row : rows.asArray()) out.push_back(at(row, "day").asString());
  return out;
}

using Pairs = std::vector<std::pair<double, double>>;

// Chrome at 09:15, 09:45 and 23:50 (two hours long) of the 6th; another app at
// 14:00 of the 7th; Chrome's helper (little time) at 10:00.
DataFolder& hoursFixture(DataFolder& folder) {
  return folder.add({{"com.google.Chrome", 60, "2024-05-06T09:15:00"},
                     {"com.google.Chrome", 30, "2024-05-06T09:45:00"},
                     {"com.google.Chrome", 7200, "2024-05-06T23:50:00"},
                     {"Other", 20, "2024-05-07T14:00:00"},
                     {"com.google.ChromeHelper", 5, "2024-05-06T10:00:00"}});
}

TEST(Distributions, HourlyAndDailyListOnlyUsedBucketsUnsplit) {
  DataFolder folder;
  hoursFixture(folder);
  auto db = folder.open();

  const Value all = callTool("get_hourly_distribution", mayArgs(), *db);
  // Hour 9 adds up 60 + 30 = 90. The session begun at 23:50 puts all its 7200 s into hour 23, more
  // than an hour can hold, and nothing into hours 0 and 1: time counts where a session starts.
  EXPECT_EQ(pairs(at(all, "hours"), "hour", "total_seconds"), (Pairs{{9, 90}, {10, 5}, {14, 20}, {23, 7200}}));
  // pairs turns each hour into a double, so the integer type in the JSON needs a check of its own.
  EXPECT_TRUE(at(at(at(all, "hours"), 0), "hour").isInteger());
  EXPECT_EQ(at(at(all, "range"), "start").asString(), "2024-05-01T00:00:00");

  // The loose spelling must resolve to com.google.Chrome alone; if the helper matched too, hour 10
  // would appear with its 5 s.
  const Value chrome = callTool("get_hourly_distribution", mayArgs(R"(, "app_name": "google chrome")"), *db);
  EXPECT_EQ(pairs(at(chrome, "hours"), "hour", "total_seconds"), (Pairs{{9, 90}, {23, 7200}}));

  // The session past midnight stays whole on its start day.
  const Value daily = callTool("get_daily_trend", mayArgs(R"(, "app_name": "Google Chrome")"), *db);
  EXPECT_EQ(days(at(daily, "days")), std::vector<std::string>{"2024-05-06"});
  // All three Chrome sessions count for the 6th: 60 + 30 + 7200 = 7290.
  EXPECT_DOUBLE_EQ(num(at(at(at(daily, "days"), 0), "total_seconds")), 7290);
  EXPECT_EQ(at(at(at(daily, "days"), 0), "session_count").asInteger(), 3);
}

TEST(Distributions, DailyTrendDefaultsToTheLastThirtyDays) {
  DataFolder folder;
  // Counting today, the day 29 days back is the first of the thirty, and the one 31 days back lies
  // outside; its 1000 s would stand out in any total. Today's row sits at midnight so that it is
  // never in the future, whatever the time of the run.
  folder.add({{"A", 100, localTimestamp(29, "12:00:00")},
              {"B", 50, localTimestamp(29, "13:00:00")},
              {"A", 1000, localTimestamp(31, "12:00:00")},
              {"A", 10, localTimestamp(0, "00:00:00")},
              // An imported twin of the tracker's row: not counted again.
              {"A", 10, localTimestamp(0, "00:00:00"), "app_usage", "hash"}});
  auto db = folder.open();
  // This call passes no arguments, so the tool has to choose the range itself.
  const Value rows = at(callTool("get_daily_trend", *db), "days");
  // Days without use between the two are left out, not filled with zeros.
  EXPECT_EQ(days(rows), (std::vector<std::string>{localDate(29), localDate(0)}));
  EXPECT_DOUBLE_EQ(num(at(at(rows, 0), "total_seconds")), 150);
  EXPECT_DOUBLE_EQ(num(at(at(rows, 1), "total_seconds")), 10);
}

TEST(Distributions, WeekdayAveragesOverTheDaysThatWeekdayWasUsed) {
  DataFolder folder;
  folder.add({{"A", 1000, "2024-05-06T09:00:00"},
              {"B", 800, "2024-05-06T15:00:00"},
              {"A", 1800, "2024-05-13T09:00:00"},
              {"A", 600, "2024-05-07T09:00:00"}});
  auto db = folder.open();
  const Value result = callTool("get_weekday_breakdown", mayArgs(), *db);
  EXPECT_EQ(at(result, "weekday_key").asString(), "0=Sunday..6=Saturday");
  const Value& rows = at(result, "weekdays");
  ASSERT_EQ(rows.asArray().size(), 2u);
  struct Expected {
    int64_t weekday, sessions, days;
    double total, average;
  };
  // Monday has 1000 + 800 + 1800 = 3600 s in three sessions on two dates, the 6th and the 13th.
  // Dividing by dates gives 1800; dividing by sessions would give 1200. Tuesday has one session on
  // one date.
  const Expected expected[] = {{1, 3, 2, 3600, 1800}, {2, 1, 1, 600, 600}};
  for (size_t i = 0; i < 2; ++i) {
    const Value& row = at(rows, i);
    EXPECT_EQ(at(row, "weekday").asInteger(), expected[i].weekday);
    EXPECT_EQ(at(row, "session_count").asInteger(), expected[i].sessions);
    EXPECT_EQ(at(row, "days_observed").asInteger(), expected[i].days);
    EXPECT_DOUBLE_EQ(num(at(row, "total_seconds")), expected[i].total);
    EXPECT_DOUBLE_EQ(num(at(row, "average_seconds")), expected[i].average);
  }

  // Even with no rows to explain, the result keeps its legend for the weekday numbers.
  const Value empty = callTool("get_weekday_breakdown", R"({"since": "2001-01-01", "until": "2001-02-01"})", *db);
  EXPECT_EQ(at(empty, "weekday_key").asString(), "0=Sunday..6=Saturday");
  EXPECT_TRUE(at(empty, "weekdays").asArray().empty());
}

TEST(Distributions, WeekdayAverageOfNullDurationsIsZero) {
  DataFolder folder;
  // Written as plain SQL to store a NULL duration. It relies on the usage table already being
  // there in a new folder.
  execSql(folder.file("dazizezere.db"),
          "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) "
          "VALUES ('A', NULL, '2024-05-06T09:00:00', 'app_usage', 'direct_observation');");
  auto db = folder.open();
  const Value row = at(at(callTool("get_weekday_breakdown", mayArgs(), *db), "weekdays"), 0);
  // The total stays null, as a SQL sum over nothing but NULLs does, while the average beside it is
  // turned into 0. The row is still listed, because the session exists.
  EXPECT_TRUE(at(row, "total_seconds").isNull());
  EXPECT_DOUBLE_EQ(num(at(row, "average_seconds")), 0);
}

TEST(Distributions, AppDetailRequiresAnAppName) {
  DataFolder folder;
  auto db = folder.open();
  // Absent, of no length, null and of the wrong type: all four must end in the same message.
  for (const char* args : {"{}", R"({"app_name": ""})", R"({"app_name": null})", R"({"app_name": ["x"]})"}) {
    SCOPED_TRACE(args);
    try {
      callTool("get_app_detail", args, *db);
      // Without this line a call that returns normally would let the case pass. It does not stop
      // the test, so the remaining arguments are still tried.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.description(), "Missing required argument: app_name");
    }
  }
}

TEST(Distributions, AppDetailProfilesTheResolvedApp) {
  DataFolder folder;
  std::vector<Session> rows;
  // Twelve sessions of 10..120 s over two days, each hour once.
  for (int i = 1; i <= 12; ++i) {
    char start[32];
    // Sessions 1 to 6 start on the 6th at 09:00 to 14:00, and 7 to 12 on the 7th at 15:00 to
    // 20:00. No hour repeats, hence the twelve hourly rows expected below.
    std::snprintf(start, sizeof start, "2024-05-%02dT%02d:00:00", i <= 6 ? 6 : 7, 8 + i);
    rows.push_back({"com.google.Chrome", 10.0 * i, start});
  }
  // It shares app and start time with the first session. If it were counted, the total would be
  // 5780 and the longest session 5000.
  rows.push_back({"com.google.Chrome", 5000, "2024-05-06T09:00:00", "app_usage", "imported"});  // a dropped twin
  rows.push_back({"com.google.ChromeHelper", 20, "2024-05-06T09:00:00"});
  folder.add(rows).categories({{"com.google.Chrome", "Browsers"}});
  auto db = folder.open();

  const Value detail = callTool("get_app_detail", mayArgs(R"(, "app_name": "google chrome")"), *db);
  EXPECT_EQ(at(detail, "app_name").asString(), "com.google.Chrome");
  EXPECT_EQ(at(detail, "category").asString(), "Browsers");
  const Value& summary = at(detail, "summary");
  // 10 * (1 + 2 + ... + 12) = 780; the helper's 20 s are not part of it.
  EXPECT_DOUBLE_EQ(num(at(summary, "total_seconds")), 780);
  EXPECT_EQ(at(summary, "session_count").asInteger(), 12);
  EXPECT_EQ(at(summary, "first_seen").asString(), "2024-05-06T09:00:00");
  // This is the start of the last session, not its end two minutes later.
  EXPECT_EQ(at(summary, "last_seen").asString(), "2024-05-07T20:00:00");
  EXPECT_DOUBLE_EQ(num(at(summary, "longest_session")), 120);
  EXPECT_EQ(days(at(detail, "daily_trend")), (std::vector<std::string>{"2024-05-06", "2024-05-07"}));
  EXPECT_EQ(at(detail, "hourly_distribution").asArray().size(), 12u);
  EXPECT_EQ(at(at(at(detail, "hourly_distribution"), 0), "hour").asInteger(), 9);

  const Value& longest = at(detail, "longest_sessions");
  // Ten of the twelve sessions are listed, longest first: from 120 s down to 30 s, with those of
  // 20 and 10 s cut off.
  ASSERT_EQ(longest.asArray().size(), 10u);
  EXPECT_DOUBLE_EQ(num(at(at(longest, 0), "duration_seconds")), 120);
  EXPECT_DOUBLE_EQ(num(at(at(longest, 9), "duration_seconds")), 30);
  EXPECT_EQ(at(at(longest, 0), "stream_type").asString(), "app_usage");

  // Known app, no sessions in the range: one summary row of zero and nulls.
  const Value quiet = callTool(
      "get_app_detail", R"({"app_name": "com.google.Chrome", "since": "2001-01-01", "until": "2001-02-01"})", *db);
  EXPECT_EQ(at(at(quiet, "summary"), "session_count").asInteger(), 0);
  for (const char* key : {"total_seconds", "first_seen", "last_seen", "longest_session"}) {
    EXPECT_TRUE(at(at(quiet, "summary"), key).isNull()) << key;
  }
  for (const char* key : {"daily_trend", "hourly_distribution", "longest_sessions"}) {
    EXPECT_TRUE(at(quiet, key).asArray().empty()) << key;
  }
}

TEST(Distributions, AppDetailCategoryFallsBackToUncategorized) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // folder as their argument.
    void (*prepare)(DataFolder&);
  };
  const Case cases[] = {
      {"no category database", [](DataFolder&) {}},
      {"database without the table",
       [](DataFolder& f) { execSql(f.file("category-mappings.db"), "CREATE TABLE other (x TEXT);"); }},
      {"app not mapped", [](DataFolder& f) { f.categories({{"Other", "Work"}}); }},
      {"category not text",
       [](DataFolder& f) {
         // Maps the app first so that the UPDATE has a row to change; without one, this case would
         // only repeat the unmapped app.
         f.categories({{"A", ""}});
         execSql(f.file("category-mappings.db"), "UPDATE app_category_map SET category = NULL;");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder folder;
    folder.add({"A", 60, "2024-05-06T09:00:00"});
    // Runs before the folder is opened, so the category database is already in its final state
    // when the connection is made.
    c.prepare(folder);
    auto db = folder.open();
    const Value detail = callTool("get_app_detail", mayArgs(R"(, "app_name": "A")"), *db);
    EXPECT_EQ(at(detail, "category").asString(), "Uncategorized");
    // Whatever is wrong with the categories, the usage figures must still come through.
    EXPECT_EQ(at(at(detail, "summary"), "session_count").asInteger(), 1);
  }
}

}  // namespace
}  // namespace velk::testing
