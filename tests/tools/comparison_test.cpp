#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "time/range.h"

#include <string>
#include <vector>

#include "support/fixture.h"

namespace velk::testing {
namespace {


void insertRaw(const DataFolder& folder, const std::string& app, const std::string& seconds, const std::string& start) {
  testing::execSql(folder.file("dazizezere.db"),
                   "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) VALUES (" +
                       app + ", " + seconds + ", '" + start + "', 'app_usage', 'direct_observation')");
}

// Current range: from the start of 5 days ago; previous: "14d" up to there.
std::string currentFrom5DaysAgo(const std::string& more = "") {
  return R"({"current_since": ")" + localDate(5) + R"(", "previous_since": "14d")" + more + "}";
}

class ComparePeriods : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.add({
        {"big", 1000, localTimestamp(2, "10:00:00")},
        {"gone.z", 400, localTimestamp(10, "10:00:00")},
        {"a.decline", 100, localTimestamp(2, "11:00:00")},
        {"a.decline", 200, localTimestamp(10, "11:00:00")},
        {"b.grow", 300, localTimestamp(3, "11:00:00")},
        {"b.grow", 200, localTimestamp(9, "11:00:00")},
        {"0.left", 100, localTimestamp(11, "11:00:00")},
        {"zero.prev", 50, localTimestamp(2, "12:00:00")},
        {"zero.prev", 0, localTimestamp(12, "12:00:00")},
        {"b.grow", 999, localTimestamp(3, "11:00:00"), "app_usage", std::string("imported")},  // twin: dropped
    });
    // A session without an app: in the totals, never an entry.
    insertRaw(folder, "NULL", "70", localTimestamp(1, "10:00:00"));
  }
  DataFolder folder;
};

TEST_F(ComparePeriods, DeltasPercentagesAndStableOrder) {
  auto result = callTool("compare_periods", currentFrom5DaysAgo(), *folder.open());
  const auto& deltas = at(result, "app_deltas");
  // By size of change; the equal changes of 100 keep the order they were
  // appended in: current apps as returned, then apps only used before.
  EXPECT_EQ(texts(deltas, "app_name"),
            (std::vector<std::string>{"big", "gone.z", "a.decline", "b.grow", "0.left", "zero.prev"}));

  struct Expected {
    double current, previous, delta;
    std::optional<double> percent;
  } expected[] = {
      {1000, 0, 1000, std::nullopt}, {0, 400, -400, -100}, {100, 200, -100, -50},
      {300, 200, 100, 50},           {0, 100, -100, -100}, {50, 0, 50, std::nullopt},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& row = at(deltas, i);
    const auto& e = expected[i];
    EXPECT_EQ(row.asObject().size(), 5u);
    EXPECT_EQ(num(at(row, "current_seconds")), e.current) << i;
    EXPECT_EQ(num(at(row, "previous_seconds")), e.previous) << i;
    EXPECT_EQ(num(at(row, "delta_seconds")), e.delta) << i;
    if (e.percent) {
      EXPECT_EQ(num(at(row, "percent_change")), *e.percent) << i;
    } else {
      EXPECT_TRUE(at(row, "percent_change").isNull()) << i;
    }
  }

  EXPECT_EQ(num(at(at(result, "current_total"), "total_seconds")), 1520);
  EXPECT_EQ(num(at(at(result, "current_total"), "session_count")), 5);
  EXPECT_EQ(num(at(at(result, "previous_total"), "total_seconds")), 900);
  EXPECT_EQ(num(at(at(result, "previous_total"), "session_count")), 5);
  // Without previous_until the previous range ends where the current begins.
  EXPECT_EQ(at(at(result, "current_range"), "start").asString(), localDate(5) + "T00:00:00");
  EXPECT_EQ(at(at(result, "previous_range"), "end").asString(), localDate(5) + "T00:00:00");
}

TEST_F(ComparePeriods, LimitAppliesAfterSortingAndNeverToTotals) {
  auto db = folder.open();
  struct Case {
    const char* limit;
    size_t entries;
  } cases[] = {{"0", 1}, {"-3", 1}, {"2", 2}, {"10000", 6}, {"\"x\"", 6}};
  for (const auto& c : cases) {
    auto result = callTool("compare_periods", currentFrom5DaysAgo(std::string(R"(, "limit": )") + c.limit), *db);
    const auto& deltas = at(result, "app_deltas");
    ASSERT_EQ(deltas.asArray().size(), c.entries) << c.limit;
    EXPECT_EQ(at(at(deltas, 0), "app_name").asString(), "big") << c.limit;
    EXPECT_EQ(num(at(at(result, "current_total"), "session_count")), 5) << c.limit;
  }
}

TEST(ComparePeriodsRanges, PreviousRangeEnd) {
  DataFolder folder;
  auto db = folder.open();
  struct Case {
    const char* args;
    const char* currentEnd;  // null: the default end
    const char* previousStart;
    const char* previousEnd;
  } cases[] = {
      {R"({"current_since": "2024-05-01", "previous_since": "2024-04-24"})", nullptr, "2024-04-24T00:00:00",
       "2024-05-01T00:00:00"},
      {R"({"current_since": "2024-05-01", "current_until": "2024-05-08", "previous_since": "2024-04-24"})",
       "2024-05-08T00:00:00", "2024-04-24T00:00:00", "2024-05-01T00:00:00"},
      {R"({"current_since": "2024-05-01", "previous_since": "2024-04-20", "previous_until": "2024-04-28T12:30"})",
       nullptr, "2024-04-20T00:00:00", "2024-04-28T12:30:00"},
  };
  for (const char* tool : {"compare_periods", "get_abandoned_apps"}) {
    for (const auto& c : cases) {
      auto result = callTool(tool, c.args, *db);
      const auto& current = at(result, "current_range");
      EXPECT_EQ(at(current, "start").asString(), "2024-05-01T00:00:00") << tool << c.args;
      EXPECT_EQ(at(current, "end").asString(), c.currentEnd ? c.currentEnd : localDate(-1) + "T00:00:00")
          << tool << c.args;
      EXPECT_EQ(at(at(result, "previous_range"), "start").asString(), c.previousStart) << tool << c.args;
      EXPECT_EQ(at(at(result, "previous_range"), "end").asString(), c.previousEnd) << tool << c.args;
    }
  }
}

// Only a current range chosen: the previous one is the range just before it
// that compares fairly; with no arguments at all, the last 7 days against
// the 14 days before them.
TEST(ComparePeriodsRanges, DefaultPreviousRange) {
  DataFolder folder;
  auto db = folder.open();
  const platform::Instant now = platform::currentInstant();
  const auto expected = [&](const char* since, bool untilGiven, const time::TimeRange& current) {
    return *time::precedingRange(current, since, untilGiven);
  };
  for (const char* tool : {"compare_periods", "get_abandoned_apps"}) {
    for (const char* since : {"this_week", "this_month", "this_year", "3d", "today", "2024-05-01"}) {
      auto result = callTool(tool, std::string(R"({"current_since": ")") + since + "\"}", *db);
      const time::TimeRange current{at(at(result, "current_range"), "start").asString(),
                                    at(at(result, "current_range"), "end").asString()};
      const time::TimeRange previous = expected(since, false, current);
      EXPECT_EQ(at(at(result, "previous_range"), "start").asString(), previous.start) << tool << since;
      EXPECT_EQ(at(at(result, "previous_range"), "end").asString(), previous.end) << tool << since;
    }
    // An explicit previous end still sets the end.
    auto until = callTool(tool, R"({"current_since": "this_month", "previous_until": "2024-01-01"})", *db);
    EXPECT_EQ(at(at(until, "previous_range"), "end").asString(), "2024-01-01T00:00:00") << tool;
    // No arguments: today's defaults exactly.
    auto plain = callTool(tool, "{}", *db);
    const time::TimeRange fallback = time::resolveRange(std::string("14d"), at(at(plain, "current_range"), "start").asString(), now);
    EXPECT_EQ(at(at(plain, "previous_range"), "end").asString(), fallback.end) << tool;
    EXPECT_EQ(at(at(plain, "previous_range"), "start").asString().substr(0, 10), fallback.start.substr(0, 10)) << tool;
  }
  // The month so far against the same days of the month before.
  auto month = callTool("compare_periods", R"({"current_since": "this_month"})", *db);
  const std::string monthStart = at(at(month, "current_range"), "start").asString();
  EXPECT_EQ(monthStart.substr(8), "01T00:00:00");
  EXPECT_EQ(at(at(month, "previous_range"), "start").asString().substr(8), "01T00:00:00");
  EXPECT_LT(at(at(month, "previous_range"), "end").asString(), monthStart);
}

TEST(ComparePeriodsPercent, NullWhenThePreviousTotalGivesNoFiniteRatio) {
  // Previous totals of 0, NULL and a subnormal value: the last would make the
  // ratio overflow to infinity.
  for (const char* previous : {"0", "NULL", "1e-310"}) {
    DataFolder folder;
    insertRaw(folder, "'app'", "1000", localTimestamp(2, "10:00:00"));
    insertRaw(folder, "'app'", previous, localTimestamp(10, "10:00:00"));
    auto result = callTool("compare_periods", currentFrom5DaysAgo(), *folder.open());
    const auto& row = at(at(result, "app_deltas"), 0);
    EXPECT_EQ(num(at(row, "delta_seconds")), 1000 - num(at(row, "previous_seconds"))) << previous;
    EXPECT_TRUE(at(row, "percent_change").isNull()) << previous;
  }
}

TEST(PeriodTools, EmptyDatabase) {
  DataFolder folder;
  auto db = folder.open();
  auto compared = callTool("compare_periods", *db);
  for (const char* key : {"current_total", "previous_total"}) {
    EXPECT_EQ(num(at(at(compared, key), "session_count")), 0) << key;
    EXPECT_TRUE(at(at(compared, key), "total_seconds").isNull()) << key;
  }
  EXPECT_TRUE(at(compared, "app_deltas").asArray().empty());
  EXPECT_TRUE(at(callTool("get_new_apps", *db), "apps").asArray().empty());
  auto abandoned = callTool("get_abandoned_apps", *db);
  EXPECT_TRUE(at(abandoned, "apps").asArray().empty());
  EXPECT_EQ(num(at(abandoned, "abandoned_count")), 0);
}

TEST(NewApps, DebutOverTheWholeHistory) {
  DataFolder folder;
  folder.add({
      {"old", 10, localTimestamp(40, "10:00:00")},
      {"old", 5000, localTimestamp(2, "10:00:00")},  // heavy use now, but seen before the range
      {"new.big", 300, localTimestamp(5, "10:00:00")},
      {"new.big", 400, localTimestamp(2, "11:00:00")},
      {"new.small", 100, localTimestamp(3, "10:00:00")},
  });
  auto db = folder.open();
  auto result = callTool("get_new_apps", *db);
  const auto& apps = at(result, "apps");
  EXPECT_EQ(texts(apps, "app_name"), (std::vector<std::string>{"new.big", "new.small"}));
  const auto& first = at(apps, 0);
  EXPECT_EQ(at(first, "first_seen").asString(), localTimestamp(5, "10:00:00"));
  EXPECT_EQ(num(at(first, "period_total_seconds")), 700);
  EXPECT_EQ(num(at(first, "period_session_count")), 2);

  // Only what lies in the range is summed, and the debut must lie in it too.
  auto narrow = callTool("get_new_apps", R"({"since": ")" + localDate(3) + "\"}", *db);
  EXPECT_EQ(texts(at(narrow, "apps"), "app_name"), (std::vector<std::string>{"new.small"}));

  for (const char* args : {R"({"limit": 0})", R"({"limit": -1})"}) {
    EXPECT_EQ(texts(at(callTool("get_new_apps", args, *db), "apps"), "app_name"), (std::vector<std::string>{"new.big"}))
        << args;
  }
}

TEST(AbandonedApps, PreviousOnlyAppsLargestFirstCountedAfterLimit) {
  DataFolder folder;
  folder.add({
      {"p1", 300, localTimestamp(10, "10:00:00")},
      {"p2", 100, localTimestamp(11, "10:00:00")},
      {"p3", 500, localTimestamp(12, "10:00:00")},
      {"p3", 20, localTimestamp(9, "10:00:00")},
      {"kept", 200, localTimestamp(10, "12:00:00")},
      {"kept", 5, localTimestamp(2, "10:00:00")},
      {"fresh", 50, localTimestamp(2, "11:00:00")},
  });
  insertRaw(folder, "NULL", "900", localTimestamp(10, "13:00:00"));
  auto db = folder.open();
  struct Case {
    const char* args;
    std::vector<std::string> apps;
  } cases[] = {
      {"{}", {"p3", "p1", "p2"}},
      {R"({"limit": 2})", {"p3", "p1"}},
      {R"({"limit": 0})", {"p3"}},
  };
  for (const auto& c : cases) {
    auto result = callTool("get_abandoned_apps", c.args, *db);
    EXPECT_EQ(texts(at(result, "apps"), "app_name"), c.apps) << c.args;
    EXPECT_EQ(num(at(result, "abandoned_count")), static_cast<double>(c.apps.size())) << c.args;
  }
  auto result = callTool("get_abandoned_apps", *db);
  const auto& top = at(at(result, "apps"), 0);
  EXPECT_EQ(top.asObject().size(), 3u);
  EXPECT_EQ(num(at(top, "total_seconds")), 520);
  EXPECT_EQ(num(at(top, "session_count")), 2);
}

}  // namespace
}  // namespace velk::testing
