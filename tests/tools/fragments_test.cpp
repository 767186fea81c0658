#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "support/fixture.h"
#include "time/range.h"
#include "tools/fragments.h"

namespace velk::tools {
namespace {

using testing::DataFolder;
using testing::Session;

TEST(DedupClause, QualifiesTheOuterColumns) {
  for (const auto& [alias, prefix] : {std::pair{"u", "u."}, std::pair{"", "usage."}}) {
    for (const std::string& clause : {dedupClause(alias), referenceDedupClause(alias)}) {
      EXPECT_EQ(clause.rfind(std::string("  AND (") + prefix + "metadata_hash = 'direct_observation'\n", 0), 0u);
      EXPECT_NE(clause.find(std::string(prefix) + "app_name"), std::string::npos);
      EXPECT_NE(clause.find(std::string(prefix) + "start_time"), std::string::npos);
      EXPECT_EQ(clause.back(), ')');
      EXPECT_EQ(std::count(clause.begin(), clause.end(), '?'), 2);
    }
  }
}

// Every usage tool applies the clause as one more conjunct of its WHERE part
// with the same two parameters, so equal row sets mean equal answers. Checks
// the fast form against the reference over ranges that cut through the data,
// one that holds all of it and an empty one, with and without an alias, with
// and without a range condition of the query's own.
void expectSameRowsAsReference(const db::Database& db, const std::string& label) {
  const std::vector<std::pair<std::string, std::string>> ranges = {
      {"2024-05-01T10:00:00", "2024-05-03T00:00:00"},
      {"2024-05-02T00:00:00", "2024-05-02T23:59:59"},
      {"1970-01-01T00:00:00", "2100-01-01T00:00:00"},
      {"2024-05-03T00:00:00", "2024-05-01T00:00:00"},  // empty: start after end
  };
  for (const auto& [start, end] : ranges) {
    for (const char* alias : {"", "u"}) {
      const std::string from = std::string("SELECT ") + (*alias ? "u.id" : "id") + " AS id FROM usage " + alias;
      for (const std::string& where :
           {std::string(" WHERE ") + (*alias ? "u." : "") + "start_time >= ? AND " + (*alias ? "u." : "") +
                "start_time < ?",
            std::string(" WHERE 1=1\n")}) {
        std::vector<db::SQLValue> params;
        if (where != " WHERE 1=1\n") params = {start, end};
        params.emplace_back(start);
        params.emplace_back(end);
        auto ids = [&](const std::string& clause) {
          auto t = db.query(from + where + clause + " ORDER BY id", params);
          std::vector<int64_t> out;
          for (size_t r = 0; r < t->rowCount(); ++r) out.push_back(t->cell(r, 0).integer);
          return out;
        };
        EXPECT_EQ(ids(dedupClause(alias)), ids(referenceDedupClause(alias)))
            << label << " range " << start << ".." << end << " alias '" << alias << "'" << where;
      }
    }
  }
}

// Random small histories: NULL names, times and markers, BLOB keys that hold
// the same bytes as text keys, several twins per key, twins on both sides of
// the range bounds. The table is searched differently with and without an
// index that finds the pair, and with a collation other than BINARY, so every
// round runs in each of those shapes.
TEST(DedupClause, FastFormKeepsTheSameRowsAsTheReference) {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&](uint64_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % n;
  };
  const char* apps[] = {"'A'", "'B'", "'a'", "X'41'", "NULL"};
  const char* hashes[] = {"'direct_observation'", "'h1'", "'h2'", "NULL"};
  const char* times[] = {"'2024-05-01T09:59:59'", "'2024-05-01T10:00:00'", "'2024-05-02T00:00:00'",
                         "'2024-05-02T23:59:59'", "'2024-05-03T00:00:00'", "X'323032342D30352D30325430303A30303A3030'",
                         "NULL"};
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"no index", ""},
      {"start_time index", "CREATE INDEX s ON usage(start_time);"},
      {"pair index", "CREATE INDEX s ON usage(start_time); CREATE INDEX p ON usage(app_name, start_time);"},
      {"NOCASE names",
       "DROP TABLE usage; CREATE TABLE usage (id INTEGER PRIMARY KEY, app_name TEXT COLLATE NOCASE, "
       "duration_seconds REAL, start_time TEXT, stream_type TEXT, source_timestamp REAL, device_id TEXT, "
       "metadata_hash TEXT);"},
  };
  for (int round = 0; round < 30; ++round) {
    std::string rows;
    const int count = 5 + static_cast<int>(next(40));
    for (int i = 0; i < count; ++i) {
      rows += std::string("INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) ") +
              "VALUES (" + apps[next(5)] + ", 1, " + times[next(7)] + ", 'app_usage', " + hashes[next(4)] + ");";
    }
    for (const auto& [shape, ddl] : shapes) {
      DataFolder folder;
      testing::execSql(folder.file("dazizezere.db"), "BEGIN;" + ddl + rows + "COMMIT;");
      expectSameRowsAsReference(*folder.open(), "round " + std::to_string(round) + ", " + shape);
    }
  }
}

// On an indexed table the rows are first looked up one by one and, past a
// few thousand, from a set read once: both ways within one statement.
TEST(DedupClause, ManyRowsOnAnIndexedTable) {
  DataFolder folder;
  std::string sql = "BEGIN; CREATE INDEX s ON usage(start_time);";
  for (int i = 0; i < 6000; ++i) {
    const std::string time = "'2024-05-0" + std::to_string(1 + i % 3) + "T" + (i % 2 ? "10" : "00") + ":00:00'";
    const std::string app = "'app" + std::to_string(i % 50) + "'";
    sql += "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) VALUES (" + app +
           ", 1, " + time + ", 'app_usage', '" + (i % 7 == 0 ? "direct_observation" : "h") + "');";
  }
  testing::execSql(folder.file("dazizezere.db"), sql + "COMMIT;");
  expectSameRowsAsReference(*folder.open(), "6000 rows");
}

// The set read for one statement serves the next statement over the same
// range only while nothing was written in between.
TEST(DedupClause, ARangeReadEarlierIsReadAgainAfterAWrite) {
  DataFolder folder;
  const std::string t = "2024-05-02T10:00:00";
  folder.add(Session{"X", 310, t, "app_usage", std::string("h1")});
  auto db = folder.open();
  const std::string sql =
      "SELECT COALESCE(SUM(duration_seconds), 0) AS s FROM usage WHERE start_time >= ? AND start_time < ?" +
      dedupClause("");
  const std::vector<db::SQLValue> params = {"2024-05-01T00:00:00", "2024-05-03T00:00:00", "2024-05-01T00:00:00",
                                            "2024-05-03T00:00:00"};
  EXPECT_EQ(db->query(sql, params)->cell(0, 0).real, 310);
  EXPECT_EQ(db->query(sql, params)->cell(0, 0).real, 310);
  folder.add(Session{"X", 300, t, "app_usage", std::string("direct_observation")});  // another connection
  EXPECT_EQ(db->query(sql, params)->cell(0, 0).real, 300);
}

TEST(DedupClause, KeepsTheTrackersRowAndRowsWithoutATwin) {
  const std::string t = testing::localTimestamp(3, "10:00:00");
  DataFolder folder;
  folder.add({
      Session{"X", 300, t, "app_usage", std::string("direct_observation")},
      Session{"X", 310, t, "app_usage", std::string("h1")},                                    // twin: dropped
      Session{"X", 60, testing::localTimestamp(3, "11:00:00"), "app_usage", std::string("h2")},  // no twin
      Session{"Y", 120, t, "app_usage", std::string("h3")},                                    // other app
      Session{"Z", 7, t, "app_usage", std::nullopt},                                           // two without
      Session{"Z", 8, t, "app_usage", std::string("h4")},                                      // a tracker row
  });
  auto db = folder.open();
  const std::string start = testing::localTimestamp(4, "00:00:00"), end = testing::localTimestamp(2, "00:00:00");
  auto rows = db->query("SELECT SUM(duration_seconds) AS s FROM usage WHERE start_time >= ? AND start_time < ?" +
                            dedupClause(""),
                        {start, end, start, end});
  EXPECT_EQ(rows->cell(0, "s").real, 300 + 60 + 120 + 7 + 8);
}

TEST(ResolveAppName, ExactThenLooseByLargestTotal) {
  DataFolder folder;
  const std::string t = testing::localTimestamp(1, "09:00:00");
  folder.add({Session{"com.google.Chrome", 5000, t}, Session{"com.google.ChromeHelper", 20, t},
              Session{"com.tinyspeck.slackmacgap", 100, t}});
  auto db = folder.open();
  struct Case {
    const char* given;
    const char* resolved;
  } cases[] = {
      {"com.google.Chrome", "com.google.Chrome"},
      {"Google Chrome", "com.google.Chrome"},
      {"google chrome", "com.google.Chrome"},
      {"google.chrome", "google.chrome"},          // the input keeps its dot
      {"com.google.chrome", "com.google.chrome"},  // wrong case, dotted: no match
      {"nothing like it", "nothing like it"},
      {"   ", "com.google.Chrome"},  // matches every app: the largest wins
      {"slack", "com.tinyspeck.slackmacgap"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveAppName(*db, c.given), c.resolved) << c.given;
}

TEST(CurrentSession, AnythingMalformedMeansNoSession) {
  DataFolder folder;
  const std::string path = folder.file("current_session.json");
  EXPECT_FALSE(readCurrentSession(path));  // absent
  struct Case {
    const char* text;
    bool present;
  } cases[] = {
      {R"({"app_name": "A", "start_timestamp": 1700000000.5})", true},
      {R"({"app_name": "A", "start_timestamp": 1700000000, "stream_type": "web_usage"})", true},
      {R"({"app_name": "A", "start_timestamp": "1700000000"})", false},
      {R"({"app_name": "A", "start_timestamp": 0})", false},
      {R"({"app_name": "A", "start_timestamp": -5})", false},
      {R"({"app_name": "A", "start_timestamp": true})", false},
      {R"({"app_name": 5, "start_timestamp": 1700000000})", false},
      {R"({"app_name": "A", "start_ti)", false},
      {R"(["A", 1700000000])", false},
      {"", false},
  };
  for (const auto& c : cases) {
    folder.sessionFile(c.text);
    EXPECT_EQ(readCurrentSession(path).has_value(), c.present) << c.text;
  }
  folder.sessionFile(R"({"app_name": "", "start_timestamp": 12, "stream_type": 3})");
  auto s = readCurrentSession(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->streamType, "app_usage");
  EXPECT_EQ(s->startTimestamp, 12);
}

TEST(LiveSession, OnlyWhenTheRangeHoldsThePresentAndTheSessionBeganInIt) {
  DataFolder folder;
  const double now = platform::unixSecondsFromInstant(platform::currentInstant());
  const auto today = time::resolveRange(std::string("today"), std::nullopt);
  const std::string session = folder.file("current_session.json");

  folder.sessionFile(R"({"app_name": "A", "start_timestamp": )" + std::to_string(now - 1) + "}");
  EXPECT_TRUE(liveSession(today.start, today.end, session));
  EXPECT_FALSE(liveSession("1970-01-01T00:00:00", today.start, session));  // range in the past
  EXPECT_FALSE(liveSession(today.end, "9999-01-01T00:00:00", session));    // range in the future

  // Began before the range: ignored whole rather than clipped.
  folder.sessionFile(R"({"app_name": "A", "start_timestamp": )" + std::to_string(now - 3 * 86400) + "}");
  EXPECT_FALSE(liveSession(today.start, today.end, session));
}

json::TablePtr streams() {
  auto t = std::make_shared<json::Table>(std::vector<std::string>{"stream_type", "total_seconds", "session_count"});
  t->appendRow({json::Value("web_usage"), json::Value(100.0), json::Value(int64_t{3})});
  return t;
}

TEST(LiveSessionMerge, AddsToItsRowOrAppendsOne) {
  auto t = streams();
  addLiveSessionToStreams(*t, "app_usage", 42.5);
  ASSERT_EQ(t->rowCount(), 2u);
  EXPECT_EQ(t->cell(1, "stream_type").text, "app_usage");
  EXPECT_EQ(t->cell(1, "total_seconds").real, 42.5);
  EXPECT_EQ(t->cell(1, "session_count").integer, 1);

  t = streams();
  addLiveSessionToStreams(*t, "web_usage", 42.5);
  ASSERT_EQ(t->rowCount(), 1u);
  EXPECT_EQ(t->cell(0, "total_seconds").real, 142.5);
  EXPECT_EQ(t->cell(0, "session_count").integer, 3);

  // The live app: listed (its row grows; nothing more is asked), or not
  // listed with or without recorded figures; then ranked and cut.
  struct Case {
    const char* app;
    std::vector<std::pair<double, int64_t>> recorded;  // at most one row
    size_t limit;
    std::vector<double> totals;
    int64_t liveCount;  // -1: not in the list
    bool asked;
  } cases[] = {
      {"app500", {}, 3, {600 + 500, 900, 100}, 1, false},
      {"live", {}, 4, {900, 600, 500, 100}, 1, true},
      {"live", {}, 3, {900, 600, 500}, 1, true},
      {"live", {}, 1, {900}, -1, true},
      {"live", {{400, 7}}, 3, {1000, 900, 500}, 7, true},
      {"live", {{0, 0}}, 3, {900, 600, 500}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.app) + " limit " + std::to_string(c.limit));
    auto apps = std::make_shared<json::Table>(std::vector<std::string>{"app_name", "total_seconds", "session_count"});
    for (double s : {900.0, 500.0, 100.0}) {
      apps->appendRow({json::Value("app" + std::to_string(int(s))), json::Value(s), json::Value(int64_t{1})});
    }
    bool asked = false;
    addLiveSessionToApps(*apps, c.app, 600, [&] {
      asked = true;
      auto t = std::make_shared<json::Table>(std::vector<std::string>{"app_name", "total_seconds", "session_count"});
      for (const auto& [seconds, count] : c.recorded) t->appendRow({json::Value(c.app), json::Value(seconds), json::Value(count)});
      return t;
    }, c.limit);
    EXPECT_EQ(asked, c.asked);
    std::vector<double> totals;
    int64_t liveCount = -1;
    for (size_t r = 0; r < apps->rowCount(); ++r) {
      totals.push_back(apps->cell(r, "total_seconds").real);
      if (apps->cell(r, "app_name").text == c.app) liveCount = apps->cell(r, "session_count").integer;
    }
    EXPECT_EQ(totals, c.totals);
    EXPECT_EQ(liveCount, c.liveCount);
  }
}

TEST(Sorting, ByTotalAndByFixedOrderAreStable) {
  json::Table t({"bucket", "total_seconds"});
  t.appendRow({json::Value("60m+"), json::Value()});
  t.appendRow({json::Value("<1m"), json::Value(5.0)});
  t.appendRow({json::Value("1-5m"), json::Value(int64_t{50})});  // an integer counts as 0
  t.appendRow({json::Value("<1m"), json::Value(5.0)});
  sortByFixedOrder(t, {"<1m", "1-5m", "5-15m", "60m+"}, "bucket");
  EXPECT_EQ(t.cell(0, "bucket").text, "<1m");
  EXPECT_EQ(t.cell(2, "bucket").text, "1-5m");
  EXPECT_EQ(t.cell(3, "bucket").text, "60m+");
  sortByTotalSeconds(t);
  EXPECT_EQ(t.cell(0, "bucket").text, "<1m");
  EXPECT_EQ(t.cell(2, "bucket").text, "1-5m");  // null and integer keep their order
  EXPECT_EQ(t.cell(3, "bucket").text, "60m+");
}

}  // namespace
}  // namespace velk::tools
