/*
 * Checks the tools that describe the shape of a day: the split by time of day, the weekend and
 * weekday averages, the pickup count and the typical day. Each test fills its own DataFolder with
 * sessions, opens it as a database, calls a tool by name with JSON arguments and compares the JSON
 * that comes back. Where only the arguments vary, the cases share one open database; where the
 * rows vary, each case builds a new folder.
 */
#include <gtest/gtest.h>

#include "support/fixture.h"

namespace velk::testing {
namespace {

using json::Value;

// May 2024: the 4th is a Saturday, the 5th a Sunday, the 6th a Monday.
std::string mayArgs(const std::string& more = "") {
  // The extra text is spliced in just before the closing brace, so it must be empty or start with
  // a comma, as in `, "threshold_seconds": 30`; otherwise the arguments are not valid JSON.
  return R"({"since": "2024-05-01", "until": "2024-06-01")" + more + "}";
}

TEST(DayShape, TimeOfDayPeriodsSplitAtTheirFirstSecond) {
  // Powers of two: each period's total tells exactly which sessions it holds.
  DataFolder folder;
  folder.add({{"A", 64, "2024-05-06T00:00:00"},
              {"A", 1, "2024-05-06T05:59:59"},
              {"A", 2, "2024-05-06T06:00:00"},
              {"A", 4, "2024-05-06T16:59:00"},
              {"A", 8, "2024-05-06T17:00:00"},
              {"A", 16, "2024-05-06T20:59:59"},
              {"A", 32, "2024-05-06T21:00:00"},
              {"A", 128, "2024-05-06T23:59:59"}});
  auto db = folder.open();
  const Value result = callTool("get_time_of_day_split", mayArgs(), *db);

  struct Expected {
    const char* period;
    double total;
    int64_t sessions;
  };
  // Night is 64 + 1 = 65, evening 8 + 16 = 24 and late night 32 + 128 = 160. A session put on the
  // wrong side of a boundary changes two totals: if 17:00:00 fell into the afternoon, that would
  // read 12 and the evening 16.
  const Expected expected[] = {
      {"night", 65, 2}, {"morning", 2, 1}, {"afternoon", 4, 1}, {"evening", 24, 2}, {"late_night", 160, 2}};
  const Value& periods = at(result, "periods");
  // Fatal on a mismatch, because the loop below indexes five entries.
  ASSERT_EQ(periods.asArray().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(at(at(periods, i), "period").asString(), expected[i].period);
    EXPECT_DOUBLE_EQ(num(at(at(periods, i), "total_seconds")), expected[i].total) << expected[i].period;
    EXPECT_EQ(at(at(periods, i), "session_count").asInteger(), expected[i].sessions) << expected[i].period;
  }
}

TEST(DayShape, TimeOfDayListsOnlyUsedPeriodsButAllRanges) {
  DataFolder folder;
  // The later session goes in first, so the expected order, morning before late night, cannot come
  // from the order of insertion.
  folder.add({{"A", 10, "2024-05-06T22:30:00"}, {"A", 20, "2024-05-06T07:00:00"}});
  auto db = folder.open();
  const Value result = callTool("get_time_of_day_split", mayArgs(), *db);
  const Value& periods = at(result, "periods");
  ASSERT_EQ(periods.asArray().size(), 2u);
  EXPECT_EQ(at(at(periods, 0), "period").asString(), "morning");
  EXPECT_EQ(at(at(periods, 1), "period").asString(), "late_night");
  const Value& ranges = at(result, "period_ranges");
  EXPECT_EQ(ranges.asObject().size(), 5u);
  EXPECT_EQ(at(ranges, "night").asString(), "00:00-05:59");
  EXPECT_EQ(at(ranges, "afternoon").asString(), "12:00-16:59");
  EXPECT_EQ(at(ranges, "late_night").asString(), "21:00-23:59");
}

TEST(DayShape, WeekendAndWeekdayAverageOverObservedDays) {
  struct Case {
    const char* name;
    std::vector<Session> sessions;
    const char* kind;
    int64_t days;
    double average;
  };
  // The divisor is the number of days that have sessions. A lone Saturday is divided by 1, not by
  // the two days of a weekend; the whole weekend gives (3000 + 4200) / 2 = 3600; two sessions on
  // one Monday give 1500 / 1, not 750 per session.
  const Case cases[] = {
      {"one Saturday", {{"A", 3600, "2024-05-04T10:00:00"}}, "weekend", 1, 3600},
      {"a whole weekend", {{"A", 3000, "2024-05-04T10:00:00"}, {"A", 4200, "2024-05-05T10:00:00"}}, "weekend", 2, 3600},
      {"two sessions, one weekday",
       {{"A", 1000, "2024-05-06T10:00:00"}, {"B", 500, "2024-05-06T23:00:00"}},
       "weekday",
       1,
       1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder folder;
    folder.add(c.sessions);
    auto db = folder.open();
    // Kept by value, since the result of callTool is a temporary that ends with this statement.
    const Value groups = at(callTool("get_weekend_vs_weekday", mayArgs(), *db), "groups");
    // A kind of day without sessions gets no group at all, rather than one with zeros.
    ASSERT_EQ(groups.asArray().size(), 1u);
    const Value& group = at(groups, 0);
    EXPECT_EQ(at(group, "kind").asString(), c.kind);
    EXPECT_EQ(at(group, "days_observed").asInteger(), c.days);
    EXPECT_DOUBLE_EQ(num(at(group, "average_seconds_per_day")), c.average);
    EXPECT_EQ(at(group, "session_count").asInteger(), static_cast<int64_t>(c.sessions.size()));
  }
}

TEST(DayShape, PickupsAreAppSessionsStrictlyUnderTheThreshold) {
  DataFolder folder;
  // The web and media rows last 1 s, below each threshold in the table of cases, so a missing
  // filter on the stream type would raise every count.
  folder.add({{"A", 9.5, "2024-05-06T09:00:00"},
              {"A", 10, "2024-05-06T09:01:00"},
              {"A", 25, "2024-05-07T09:02:00"},
              {"A", 31, "2024-05-07T09:03:00"},
              {"site", 1, "2024-05-06T09:04:00", "web_usage"},
              {"song", 1, "2024-05-06T09:05:00", "media_usage"},
              // An imported twin of the 9.5 s tracker row: not a second pickup.
              {"A", 2, "2024-05-06T09:00:00", "app_usage", "imported"}});
  auto db = folder.open();
  struct Case {
    std::string threshold;  // JSON, or "" for absent
    // The threshold the tool reports back, which shows whether it took the argument or its default
    // of 10.
    double echoed;
    int64_t count;
    double total;
  };
  // A threshold of 10 leaves out the session of exactly 10 s, while 10.5 lets it in: 9.5 + 10 =
  // 19.5. With 30 the 25 s session joins, making 44.5, and the one of 31 s stays out. A plain
  // number in a string is accepted; other text, infinity and a leading space fall back to the
  // default.
  const Case cases[] = {
      {"", 10, 1, 9.5}, {"10", 10, 1, 9.5},  {"10.5", 10.5, 2, 19.5}, {R"("30")", 30, 3, 44.5},
      {R"("abc")", 10, 1, 9.5}, {R"("inf")", 10, 1, 9.5}, {R"(" 30")", 10, 1, 9.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    const Value result = callTool(
        "get_pickup_count", mayArgs(c.threshold.empty() ? "" : R"(, "threshold_seconds": )" + c.threshold), *db);
    EXPECT_TRUE(at(result, "threshold_seconds").isNumber());
    EXPECT_DOUBLE_EQ(num(at(result, "threshold_seconds")), c.echoed);
    const Value& summary = at(result, "summary");
    EXPECT_EQ(at(summary, "pickup_count").asInteger(), c.count);
    EXPECT_DOUBLE_EQ(num(at(summary, "total_pickup_seconds")), c.total);
    // No case in the table expects a count of zero, so this division is always defined; the empty
    // result is checked separately below.
    EXPECT_DOUBLE_EQ(num(at(summary, "avg_pickup_seconds")), c.total / static_cast<double>(c.count));
  }

  // Under 30 s the 6th holds the sessions of 9.5 and 10 s, and the 7th only the one of 25 s.
  const Value byDay = at(callTool("get_pickup_count", mayArgs(R"(, "threshold_seconds": 30)"), *db), "by_day");
  ASSERT_EQ(byDay.asArray().size(), 2u);
  EXPECT_EQ(at(at(byDay, 0), "day").asString(), "2024-05-06");
  EXPECT_EQ(at(at(byDay, 0), "pickup_count").asInteger(), 2);
  EXPECT_EQ(at(at(byDay, 1), "day").asString(), "2024-05-07");
  EXPECT_EQ(at(at(byDay, 1), "pickup_count").asInteger(), 1);

  // No app session is shorter than 1 s. The count is then 0, but the total and the average are
  // null, and no day is listed.
  const Value none = callTool("get_pickup_count", mayArgs(R"(, "threshold_seconds": 1)"), *db);
  EXPECT_EQ(at(at(none, "summary"), "pickup_count").asInteger(), 0);
  EXPECT_TRUE(at(at(none, "summary"), "avg_pickup_seconds").isNull());
  EXPECT_TRUE(at(at(none, "summary"), "total_pickup_seconds").isNull());
  EXPECT_TRUE(at(none, "by_day").asArray().empty());
}

TEST(DayShape, TypicalDayDividesByTheDaysWithMatchingUse) {
  DataFolder folder;
  // The helper's name begins with Chrome's full name, so its single second shows up in the total
  // if the app filter matches by prefix.
  folder.add({{"com.google.Chrome", 3600, "2024-05-06T09:10:00"},
              {"com.google.Chrome", 3600, "2024-05-07T09:20:00"},
              {"com.google.ChromeHelper", 1, "2024-05-08T09:00:00"},
              {"Other", 600, "2024-05-09T14:00:00"}});
  auto db = folder.open();

  struct Case {
    std::string args;
    // A null value means the tool must report app_name as null, because no app was asked for.
    Value appName;
    int64_t days;
    std::vector<std::vector<double>> hours;  // hour, total, average
  };
  // Chrome has 7200 s on two days, so 3600 each. Without an app the divisor is 4, the days with
  // any use, even though hour 9 was used on only three of them: 7201 / 4 = 1800.25 and 600 / 4 =
  // 150. A range without sessions reports one observed day, not zero, and no hours.
  const Case cases[] = {
      {mayArgs(R"(, "app_name": "google chrome")"), Value("com.google.Chrome"), 2, {{9, 7200, 3600}}},
      {mayArgs(), Value(), 4, {{9, 7201, 1800.25}, {14, 600, 150}}},
      {R"({"since": "2001-01-01", "until": "2001-02-01"})", Value(), 1, {}},
      {R"({"since": "2001-01-01", "until": "2001-02-01", "app_name": "Other"})", Value("Other"), 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Value result = callTool("get_typical_day", c.args, *db);
    const Value& app = at(result, "app_name");
    if (c.appName.isNull()) {
      EXPECT_TRUE(app.isNull());
    } else {
      EXPECT_EQ(app.asString(), c.appName.asString());
    }
    EXPECT_EQ(at(result, "days_observed").asInteger(), c.days);
    std::vector<std::vector<double>> hours;
    for (const Value& row : at(result, "hours").asArray()) {
      hours.push_back({num(at(row, "hour")), num(at(row, "total_seconds")), num(at(row, "average_seconds"))});
    }
    // Vector equality compares the doubles exactly. That works because these averages are whole
    // numbers or quarters, which binary floating point holds without rounding; a case that divides
    // by three would need a tolerance.
    EXPECT_EQ(hours, c.hours);
  }
}

}  // namespace
}  // namespace velk::testing
