/*
 * Checks the figures the usage tools report as totals, top lists and session lists, from stored
 * rows and from the session still running. Tests fill a temporary DataFolder with sessions, and
 * where needed a category mapping or a live session file, open it, call a tool by name and compare
 * parts of its JSON answer. Start times are built relative to the current day, because the tools'
 * ranges move with the clock. Live seconds grow while a test runs, so they are checked against
 * clock readings taken around the call, or with a tolerance. Tables of cases mostly share one
 * database; those that vary the live file or the category database build a new folder per case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/calendar.h"
#include "support/fixture.h"

namespace velk::testing {
namespace {

using json::Value;

double nowUnix() { return platform::unixSecondsFromInstant(platform::currentInstant()); }

// A session start `secondsAgo` before now, but not before today's midnight,
// so that the range of "today" always holds it.
double startedAgo(double secondsAgo) {
  const double midnight = platform::unixSecondsFromInstant(*platform::startOfDay(platform::currentInstant()));
  // Shortly after midnight the result is younger than asked for: at 00:00:20, startedAgo(60) gives
  // midnight, 20 seconds ago. Callers therefore measure the elapsed time from the returned start
  // and do not assume the number they passed.
  return std::max(nowUnix() - secondsAgo, midnight);
}

// Builds the text of a live session file. The app and stream are pasted in unescaped, so they must
// hold no quote or backslash.
std::string sessionJson(const std::string& app, double start, const std::string& stream) {
  char ts[64];
  // Three decimals move the start by at most half a millisecond, which the 0.01 second tolerances
  // of the callers absorb.
  std::snprintf(ts, sizeof ts, "%.3f", start);
  return "{\"app_name\": \"" + app + "\", \"start_timestamp\": " + ts + ", \"stream_type\": \"" + stream + "\"}";
}

// The row of `rows` whose `key` holds `value`; fails the test when absent.
const Value& rowWith(const Value& rows, const std::string& key, const std::string& value) {
  // The first match wins and is returned as a reference into `rows`, which must outlive it. Where
  // two rows can hold the same value, as with two "Uncategorized" rows, compare by index instead.
  for (const Value& row : rows.asArray()) {
    const Value* v = row.find(key);
    if (v && v->isString() && v->asString() == value) return row;
  }
  // There is no row to return a reference to, so the lookup throws; GoogleTest reports the
  // exception as a failure of the running test.
  throw std::runtime_error("no row with " + key + " = " + value);
}

// Keeps the order of the rows, so comparing the result with an expected list checks the ranking as
// well as the contents.
std::vector<std::string> column(const Value& rows, const std::string& key) {
  std::vector<std::string> out;
  for (const Value& row : rows.asArray()) out.push_back(at(row, key).asString());
  return out;
}

// Four rows of the duplicate rule: B is A's imported twin and is dropped; C
// (no twin at its time) and D (another app) stay. Plus two imported twins
// without a tracker row, both kept. Kept total: 300 + 60 + 120 + 50 + 70.
std::vector<Session> duplicateRows() {
  const std::string ten = localTimestamp(2, "10:00:00");
  // The twins differ in length, 300 against 310, so the sum for X tells which row was dropped: 360
  // is right, 370 would mean the tracker's row went, and 670 that both stayed.
  return {
      {"X", 300, ten, "app_usage", "direct_observation"},
      {"X", 310, ten, "app_usage", "hash-b"},
      {"X", 60, localTimestamp(2, "11:00:00"), "app_usage", "hash-c"},
      {"Y", 120, ten, "app_usage", "hash-d"},
      {"Z", 50, localTimestamp(2, "12:00:00"), "app_usage", "hash-e"},
      {"Z", 70, localTimestamp(2, "12:00:00"), "app_usage", std::nullopt},
  };
}

TEST(Totals, DuplicateRuleAppliesToEveryStatement) {
  DataFolder folder;
  folder.add(duplicateRows()).categories({{"X", "Work"}});
  auto db = folder.open();

  const Value totals = callTool("get_range_totals", *db);
  EXPECT_DOUBLE_EQ(num(at(totals, "total_seconds")), 600);
  // Six rows less the one dropped twin; all are app_usage, so the first stream row holds them all.
  EXPECT_EQ(num(at(at(at(totals, "by_stream"), 0), "session_count")), 5);

  // Held as a value of its own, since the answer it is taken from is a temporary that ends with
  // this statement.
  const Value apps = at(callTool("get_top_apps", *db), "apps");
  EXPECT_DOUBLE_EQ(num(at(rowWith(apps, "app_name", "X"), "total_seconds")), 360);
  EXPECT_DOUBLE_EQ(num(at(rowWith(apps, "app_name", "Y"), "total_seconds")), 120);
  EXPECT_DOUBLE_EQ(num(at(rowWith(apps, "app_name", "Z"), "total_seconds")), 120);

  // The category statement reads usage under an alias.
  const Value categories = at(callTool("get_top_categories", *db), "categories");
  EXPECT_DOUBLE_EQ(num(at(rowWith(categories, "category", "Work"), "total_seconds")), 360);
  // Y and Z have no mapping and share this row: 120 + 120.
  EXPECT_DOUBLE_EQ(num(at(rowWith(categories, "category", "Uncategorized"), "total_seconds")), 240);

  EXPECT_EQ(num(at(callTool("get_sessions", R"({"since": "7d"})", *db), "count")), 5);
  const Value web = callTool("get_web_usage", *db);
  EXPECT_TRUE(at(web, "apps").asArray().empty());
}

TEST(Totals, EmptyRangeGivesZeroTotalsAndEmptyLists) {
  DataFolder folder;
  folder.add({"X", 300, localTimestamp(2, "10:00:00")});
  auto db = folder.open();
  // A plain date stands for its midnight, at both ends of the range: "until" 2001-02-01 ends the
  // range as that day begins.
  const Value totals = callTool("get_range_totals", R"({"since": "2001-01-01", "until": "2001-02-01"})", *db);
  EXPECT_EQ(at(at(totals, "range"), "start").asString(), "2001-01-01T00:00:00");
  EXPECT_EQ(at(at(totals, "range"), "end").asString(), "2001-02-01T00:00:00");
  EXPECT_DOUBLE_EQ(num(at(totals, "total_seconds")), 0);
  EXPECT_TRUE(at(totals, "by_stream").asArray().empty());

  // The only stored row is two days old and no session is live, so today is empty as well. This
  // tool names its day under "date" and echoes no range.
  const Value today = callTool("get_today", *db);
  EXPECT_DOUBLE_EQ(num(at(today, "total_seconds")), 0);
  EXPECT_TRUE(at(today, "top_apps").asArray().empty());
  EXPECT_EQ(today.find("range"), nullptr);
}

// Stored today: app_usage 300 s, web_usage 120 s.
DataFolder& todayRows(DataFolder& folder) {
  // Midnight is the one time of day that has passed whenever the test runs, and it still belongs
  // to today.
  return folder.add({{"A", 300, localTimestamp(0, "00:00:00")}, {"W", 120, localTimestamp(0, "00:00:00"), "web_usage"}});
}

TEST(Totals, RangeTotalsFoldInTheLiveSession) {
  struct Case {
    const char* name;
    std::string stream;  // of the live session; "" leaves the key out
    std::vector<std::string> streams;
    size_t grows;  // index of the row that holds the live seconds
  };
  const Case cases[] = {
      {"existing stream grows in place", "app_usage", {"app_usage", "web_usage"}, 0},
      {"no stream_type means app_usage", "", {"app_usage", "web_usage"}, 0},
      {"new stream appended last", "media_usage", {"app_usage", "web_usage", "media_usage"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder folder;
    todayRows(folder);
    const double start = startedAgo(60);
    folder.sessionFile(c.stream.empty()
                           ? R"({"app_name": "A", "start_timestamp": )" + std::to_string(start) + "}"
                           : sessionJson("A", start, c.stream));
    auto db = folder.open();
    // Elapsed time is read before and after the call. The tool reads the clock somewhere in
    // between, so its live seconds must lie between the two, give or take the rounding of the
    // start.
    const double before = nowUnix() - start;
    const Value result = callTool("get_range_totals", R"({"since": "today"})", *db);
    const double after = nowUnix() - start;

    const Value& rows = at(result, "by_stream");
    EXPECT_EQ(column(rows, "stream_type"), c.streams);
    // Stored seconds by row position, in the order of `streams`; the third row exists only for the
    // live session and so starts from 0.
    const double stored[] = {300, 120, 0};
    const double live = num(at(at(rows, c.grows), "total_seconds")) - stored[c.grows];
    EXPECT_GE(live, before - 0.01);
    EXPECT_LE(live, after + 0.01);
    // One in all three cases, for two reasons: a stored row gains seconds but no extra session,
    // while a row made for the live session counts it as one.
    EXPECT_EQ(num(at(at(rows, c.grows), "session_count")), 1);
    EXPECT_NEAR(num(at(result, "total_seconds")), 420 + live, 1e-6);
  }
}

// A session that began before the range counts with its part inside it.
TEST(Totals, LiveSessionIgnoredUnlessInRangeAndWellFormed) {
  const double midnight = platform::unixSecondsFromInstant(*platform::startOfDay(platform::currentInstant()));
  // A usable start, so that each malformed file has just one fault. If such a session were
  // counted, its seconds, normally about 60, would exceed the tolerance below.
  const std::string fresh = std::to_string(startedAgo(60));
  struct Case {
    const char* name;
    std::string args;
    std::string file;
    double total;
  };
  // The first case counts from midnight only: at 08:00 it expects 420 + 28800, without the 600
  // seconds of the evening before. The second expects 0 because the end of a range is exclusive:
  // the stored rows start exactly at today's midnight, where that range ends.
  const Case cases[] = {
      {"began before the range", R"({"since": "today"})", sessionJson("A", midnight - 600, "app_usage"),
       420 + (nowUnix() - midnight)},
      {"range ends before now", R"({"since": "7d", "until": ")" + localDate(0) + "\"}",
       sessionJson("A", startedAgo(60), "app_usage"), 0},
      {"torn file", R"({"since": "today"})", R"({"app_name": "A", "start_timest)", 420},
      {"timestamp as text", R"({"since": "today"})", R"({"app_name": "A", "start_timestamp": ")" + fresh + "\"}",
       420},
      {"timestamp zero", R"({"since": "today"})", R"({"app_name": "A", "start_timestamp": 0})", 420},
      {"app name not text", R"({"since": "today"})", R"({"app_name": 7, "start_timestamp": )" + fresh + "}", 420},
      {"not an object", R"({"since": "today"})", "[1, 2]", 420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder folder;
    todayRows(folder).sessionFile(c.file);
    auto db = folder.open();
    const Value result = callTool("get_range_totals", c.args, *db);
    // The first case's total was computed when the table was built and the live session has run on
    // since; a second of slack covers that.
    EXPECT_NEAR(num(at(result, "total_seconds")), c.total, 1.0);
    // The live session is app_usage, which already has a row, so counting it never adds a third.
    EXPECT_EQ(at(result, "by_stream").asArray().size(), c.total > 0 ? 2u : 0u);
  }
}

// The app in use right now joins a top list with its whole figure: what is
// recorded for it in the range plus the live seconds. It is ranked like any
// other app, and the list never holds more than its limit.
TEST(Totals, TodayFoldsTheLiveAppIntoItsRecordedFigureWithinTheLimit) {
  DataFolder folder;
  // Recorded today: A 500, C 400, Live 200 + 150 = 350 and B 0.001, which sorts last. Old must not
  // show up, although its 9999 seconds would lead the list.
  folder.add({{"A", 500, localTimestamp(0, "00:00:00")},
              {"B", 0.001, localTimestamp(0, "00:00:00")},
              {"C", 400, localTimestamp(0, "00:00:00")},
              {"Live", 200, localTimestamp(0, "00:10:00")},
              {"Live", 150, localTimestamp(0, "00:20:00")},
              {"Old", 9999, localTimestamp(3, "12:00:00")}});
  const double start = startedAgo(60);
  folder.sessionFile(sessionJson("Live", start, "web_usage"));
  auto db = folder.open();
  struct Case {
    int limit;
    std::vector<std::string> apps;
  } cases[] = {
      {1, {"A"}},
      {2, {"A", "Live"}},  // 350 recorded + about 60 live passes C's 400
      {3, {"A", "Live", "C"}},
      {9, {"A", "Live", "C", "B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const double before = nowUnix() - start;
    // The call also passes a since and an until, which must have no effect: the date stays today's
    // midnight and the total leaves out Old.
    const Value today = callTool("get_today", R"({"since": "30d", "until": "2001-01-01", "limit": )" +
                                                   std::to_string(c.limit) + "}",
                                 *db);
    const double after = nowUnix() - start;
    EXPECT_EQ(at(today, "date").asString(), localTimestamp(0, "00:00:00"));
    const Value& apps = at(today, "top_apps");
    EXPECT_EQ(column(apps, "app_name"), c.apps);
    // With a limit of 1, A's 500 beats Live's 410 or so; Live is not in the list and rowWith would
    // throw.
    if (c.limit < 2) continue;
    const Value& live = rowWith(apps, "app_name", "Live");
    // The two recorded sessions; the live one adds its seconds but is not counted.
    EXPECT_EQ(num(at(live, "session_count")), 2);
    const double liveSeconds = num(at(live, "total_seconds")) - 350;
    EXPECT_GE(liveSeconds, before - 0.01);
    EXPECT_LE(liveSeconds, after + 0.01);
    // 500 + 0.001 + 400 + 350 recorded, plus the live part. The limit shortens the list, not this
    // total.
    EXPECT_NEAR(num(at(today, "total_seconds")), 1250.001 + liveSeconds, 1e-6);
    // The app list adds live seconds to the app whatever their stream, but the stream list keeps
    // them apart: Live's recorded rows are app_usage, so web_usage holds the live part alone.
    EXPECT_DOUBLE_EQ(num(at(rowWith(at(today, "by_stream"), "stream_type", "web_usage"), "total_seconds")),
                     liveSeconds);
  }
}

TEST(Totals, TopAppsFoldInOnlyALiveAppSession) {
  struct Case {
    const char* args;
    const char* liveStream;
    std::vector<std::string> apps;
    const char* echo;  // null: JSON null
  };
  // Unlike get_today, get_top_apps leaves out a live web session even when no stream is asked for.
  // A live app session joins unless the filter names another stream, and it is still subject to
  // the limit.
  const Case cases[] = {
      {R"({"since": "today"})", "app_usage", {"A", "W", "Live"}, nullptr},
      {R"({"since": "today"})", "web_usage", {"A", "W"}, nullptr},
      {R"({"since": "today", "stream_type": "app_usage"})", "app_usage", {"A", "Live"}, "app_usage"},
      {R"({"since": "today", "stream_type": "web_usage"})", "app_usage", {"W"}, "web_usage"},
      {R"({"since": "today", "limit": 2})", "app_usage", {"A", "W"}, nullptr},
      {R"({"since": "today", "limit": 1, "stream_type": "app_usage"})", "app_usage", {"A"}, "app_usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " live " + c.liveStream);
    DataFolder folder;
    folder.add({{"A", 300, localTimestamp(0, "00:00:00")}, {"W", 120, localTimestamp(0, "00:00:00"), "web_usage"}});
    // Half a second old at most, so it sorts last.
    folder.sessionFile(sessionJson("Live", startedAgo(0.5), c.liveStream));
    auto db = folder.open();
    const Value result = callTool("get_top_apps", c.args, *db);
    EXPECT_EQ(column(at(result, "apps"), "app_name"), c.apps);
    const Value& echo = at(result, "stream_type");
    if (c.echo) {
      EXPECT_EQ(echo.asString(), c.echo);
    } else {
      EXPECT_TRUE(echo.isNull());
    }
  }
}

// Turns seconds since midnight into a time of day: 46000 gives 12:46:40. The argument must stay
// below 86400, or the hour passes 23.
std::string clock(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

TEST(Totals, LimitsAreClampedPerTool) {
  // 10001 app sessions over 501 apps (each its own category), 501 sites today.
  DataFolder folder;
  std::vector<Session> rows;
  std::vector<std::pair<std::string, std::string>> mappings;
  const std::string twoDaysAgo = localDate(2) + "T", today = localDate(0) + "T";
  // One row more than the largest list of get_sessions, and 501 names where the other tools stop
  // at 500, so each upper limit is really reached. One second between starts keeps them all on the
  // same day, from 10:00:00 to 12:46:40.
  for (int i = 0; i < 10001; ++i) rows.push_back({"app" + std::to_string(i % 501), 1, twoDaysAgo + clock(36000 + i)});
  for (int i = 0; i < 501; ++i) {
    rows.push_back({"site" + std::to_string(i), 1, today + clock(i), "web_usage"});
    mappings.emplace_back("app" + std::to_string(i), "category" + std::to_string(i));
  }
  folder.add(rows).categories(mappings);
  auto db = folder.open();

  struct Case {
    const char* tool;
    std::string args;
    const char* list;
    size_t rows;
  };
  // A missing or unreadable limit gives the tool's default, and a number written as text is
  // accepted. Others are pulled into range: at least 1, at most 500, or 10000 for get_sessions.
  const Case cases[] = {
      {"get_top_apps", "{}", "apps", 25},
      {"get_top_apps", R"({"limit": 0})", "apps", 1},
      {"get_top_apps", R"({"limit": -3})", "apps", 1},
      {"get_top_apps", R"({"limit": "abc"})", "apps", 25},
      {"get_top_apps", R"({"limit": "7"})", "apps", 7},
      {"get_top_apps", R"({"limit": 100000})", "apps", 500},
      {"get_today", "{}", "top_apps", 20},
      {"get_today", R"({"limit": 100000})", "top_apps", 500},
      {"get_top_categories", R"({"limit": "abc"})", "categories", 20},
      {"get_top_categories", R"({"limit": 100000})", "categories", 500},
      {"get_web_usage", "{}", "apps", 50},
      {"get_web_usage", R"({"limit": 100000})", "apps", 500},
      {"get_sessions", R"({"since": "7d"})", "sessions", 500},
      {"get_sessions", R"({"since": "7d", "limit": -3})", "sessions", 1},
      {"get_sessions", R"({"since": "7d", "limit": 100000})", "sessions", 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    const Value result = callTool(c.tool, c.args, *db);
    EXPECT_EQ(at(result, c.list).asArray().size(), c.rows);
    if (std::string(c.tool) == "get_sessions") {
      // The count is that of the rows returned, not of all that match: the last case has 10502
      // sessions in range and reports 10000.
      EXPECT_EQ(num(at(result, "count")), c.rows);
    }
  }
}

TEST(Totals, TopCategoriesWithoutMappingsAnswerWithANote) {
  struct Case {
    const char* name;
    void (*prepare)(DataFolder&);
  };
  // A missing file and a file lacking the mapping table must give the same answer: a note and an
  // empty list, with the range still echoed.
  const Case cases[] = {
      {"no category database", [](DataFolder&) {}},
      {"database without the table",
       [](DataFolder& f) { execSql(f.file("category-mappings.db"), "CREATE TABLE other (x TEXT);"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder folder;
    folder.add({"X", 300, localTimestamp(2, "10:00:00")});
    c.prepare(folder);
    auto db = folder.open();
    const Value result = callTool("get_top_categories", *db);
    EXPECT_EQ(at(result, "note").asString(), "No category mappings database found.");
    EXPECT_TRUE(at(result, "categories").asArray().empty());
    EXPECT_TRUE(at(at(result, "range"), "start").isString());
  }
}

TEST(Totals, TopCategoriesGroupMappedAndUnmappedApps) {
  DataFolder folder;
  folder
      .add({{"X", 500, localTimestamp(2, "10:00:00")},
            {"X", 100, localTimestamp(2, "11:00:00")},
            {"Y", 50, localTimestamp(2, "10:00:00")},
            {"Z", 30, localTimestamp(2, "10:00:00")},
            {"Q", 20, localTimestamp(2, "10:00:00")}})
      .categories({{"X", "Work"}, {"Y", "Uncategorized"}});
  auto db = folder.open();
  const Value result = callTool("get_top_categories", *db);
  EXPECT_EQ(result.find("note"), nullptr);
  const Value& rows = at(result, "categories");
  // A mapping literally named "Uncategorized" stays apart from unmapped apps.
  ASSERT_EQ(rows.asArray().size(), 3u);
  // Expected values by row position, as two rows share a name. The mapped Y has 50 seconds in one
  // session; the unmapped Z and Q make 30 + 20 in two. The totals tie, and the mapped row is
  // expected first.
  const double totals[] = {600, 50, 50};
  const int64_t sessions[] = {2, 1, 2}, apps[] = {1, 1, 2};
  EXPECT_EQ(column(rows, "category"), (std::vector<std::string>{"Work", "Uncategorized", "Uncategorized"}));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(num(at(at(rows, i), "total_seconds")), totals[i]);
    EXPECT_EQ(at(at(rows, i), "session_count").asInteger(), sessions[i]);
    EXPECT_EQ(at(at(rows, i), "app_count").asInteger(), apps[i]);
  }
}

TEST(Totals, SessionsFilterOnTheResolvedAppName) {
  DataFolder folder;
  // Stored out of time order, so newest first has to come from sorting. ChromeHelper begins with
  // the same name and is the newest row, so a match by prefix would put it at the head of the
  // lists.
  folder.add({{"com.google.Chrome", 3000, localTimestamp(0, "00:00:01")},
              {"com.google.Chrome", 1990, localTimestamp(0, "00:00:03"), "app_usage", std::nullopt, std::nullopt},
              {"com.google.Chrome", 10, localTimestamp(0, "00:00:02"), "web_usage"},
              {"com.google.ChromeHelper", 20, localTimestamp(0, "00:00:04")}});
  auto db = folder.open();
  struct Case {
    std::string args;
    std::vector<std::string> starts;  // newest first
  };
  const std::string one = localTimestamp(0, "00:00:01"), two = localTimestamp(0, "00:00:02"),
                    three = localTimestamp(0, "00:00:03");
  const Case cases[] = {
      {R"({"app_name": "google chrome"})", {three, two, one}},
      {R"({"app_name": "Google Chrome"})", {three, two, one}},
      {R"({"app_name": "com.google.Chrome"})", {three, two, one}},
      {R"({"app_name": "google chrome", "stream_type": "web_usage"})", {two}},
      {R"({"app_name": "google.chrome"})", {three, two, one}},  // dots dropped on both sides
      {R"({"app_name": "no such app"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Value result = callTool("get_sessions", c.args, *db);
    EXPECT_EQ(column(at(result, "sessions"), "start_time"), c.starts);
    EXPECT_EQ(num(at(result, "count")), c.starts.size());
  }
  // The newest match is the 00:00:03 row, stored without hash and device. Both must appear as JSON
  // null among the six fields and not be left out.
  const Value newest = at(at(callTool("get_sessions", R"({"app_name": "google chrome"})", *db), "sessions"), 0);
  EXPECT_EQ(newest.asObject().size(), 6u);
  EXPECT_TRUE(at(newest, "device_id").isNull());
  EXPECT_TRUE(at(newest, "metadata_hash").isNull());
  EXPECT_DOUBLE_EQ(num(at(newest, "duration_seconds")), 1990);
}

TEST(Totals, WebAndMediaUsageDifferOnlyInTheirStreamType) {
  DataFolder folder;
  // The smaller site is stored first, so the expected order shows ranking by seconds; App has the
  // most seconds but must appear in neither list.
  folder.add({{"a.example", 100, localTimestamp(2, "10:00:00"), "web_usage"},
              {"b.example", 300, localTimestamp(2, "11:00:00"), "web_usage"},
              {"Podcast", 50, localTimestamp(2, "10:00:00"), "media_usage"},
              {"App", 900, localTimestamp(2, "10:00:00")}});
  auto db = folder.open();
  struct Case {
    const char* tool;
    const char* stream;
    std::vector<std::string> apps;
  };
  const Case cases[] = {{"get_web_usage", "web_usage", {"b.example", "a.example"}},
                        {"get_media_usage", "media_usage", {"Podcast"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const Value result = callTool(c.tool, *db);
    EXPECT_EQ(at(result, "stream_type").asString(), c.stream);
    EXPECT_EQ(column(at(result, "apps"), "app_name"), c.apps);
  }
}

}  // namespace
}  // namespace velk::testing
