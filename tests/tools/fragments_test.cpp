#include <gtest/gtest.h>

#include <cstdio>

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

// A small random generator, repeatable from its seed.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t below(uint64_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_ % n;
  }

 private:
  uint64_t state_;
};

// The usage table and the ways it can be searched or compared: with and
// without an index that finds the pair, with a collation other than BINARY,
// and with text stored as UTF-16. Each writes a fresh database.
struct Shape {
  const char* name;
  const char* pragma;         // before the table is created
  const char* nameCollation;  // of app_name
  const char* indexes;
};
const Shape kShapes[] = {
    {"no index", "", "", ""},
    {"start_time index", "", "", "CREATE INDEX s ON usage(start_time);"},
    {"pair index", "", "", "CREATE INDEX s ON usage(start_time); CREATE INDEX p ON usage(app_name, start_time);"},
    {"NOCASE names", "", " COLLATE NOCASE", ""},
    {"UTF-16 text", "PRAGMA encoding = 'UTF-16le';", "", ""},
};
// Writes through a connection of its own, without waiting for the disk.
void write(const std::string& file, const std::string& sql, const std::string& pragma = "") {
  testing::execSql(file, pragma + "PRAGMA synchronous = OFF; BEGIN;" + sql + "COMMIT;");
}
void createTable(const std::string& file, const Shape& shape, const std::string& rows) {
  std::remove(file.c_str());
  write(file, std::string("CREATE TABLE usage (id INTEGER PRIMARY KEY, app_name TEXT") + shape.nameCollation +
                  ", duration_seconds REAL, start_time TEXT, stream_type TEXT, source_timestamp REAL, "
                  "device_id TEXT, metadata_hash TEXT);" + shape.indexes + rows,
        shape.pragma);
}

// Random rows: NULL names, times and markers, BLOB keys that hold the same
// bytes as text keys, several twins per key, twins on both sides of the
// range bounds and on both sides of the rows they twin.
std::string randomRows(Random& random, int count) {
  const char* apps[] = {"'A'", "'B'", "'a'", "X'41'", "NULL"};
  const char* hashes[] = {"'direct_observation'", "'h1'", "'h2'", "NULL"};
  const char* times[] = {"'2024-05-01T09:59:59'", "'2024-05-01T10:00:00'", "'2024-05-02T00:00:00'",
                         "'2024-05-02T23:59:59'", "'2024-05-03T00:00:00'", "X'323032342D30352D30325430303A30303A3030'",
                         "NULL"};
  std::string rows;
  for (int i = 0; i < count; ++i) {
    rows += std::string("INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) ") +
            "VALUES (" + apps[random.below(5)] + ", 1, " + times[random.below(7)] + ", 'app_usage', " +
            hashes[random.below(4)] + ");";
  }
  return rows;
}

// What another connection may do between two statements: add rows, remove
// one, turn a row into a direct observation or back.
std::string randomChanges(Random& random) {
  return randomRows(random, 1 + static_cast<int>(random.below(3))) +
         "DELETE FROM usage WHERE id = (SELECT id FROM usage ORDER BY random() LIMIT 1);"
         "UPDATE usage SET metadata_hash = CASE WHEN metadata_hash = 'direct_observation' THEN 'h1' "
         "ELSE 'direct_observation' END WHERE id = (SELECT id FROM usage ORDER BY random() LIMIT 1);";
}

// Every round runs in each shape on one connection: the ranges change from
// statement to statement, and another connection changes the table between
// two passes over them.
TEST(DedupClause, FastFormKeepsTheSameRowsAsTheReference) {
  Random random(0x9e3779b97f4a7c15ull);
  for (int round = 0; round < 30; ++round) {
    const std::string rows = randomRows(random, 5 + static_cast<int>(random.below(40)));
    const std::string changes = randomChanges(random);
    for (const Shape& shape : kShapes) {
      DataFolder folder;
      const std::string file = folder.file("dazizezere.db");
      createTable(file, shape, rows);
      auto db = folder.open();
      const std::string label = "round " + std::to_string(round) + ", " + shape.name;
      expectSameRowsAsReference(*db, label);
      write(file, changes);
      expectSameRowsAsReference(*db, label + ", after a change");
    }
  }
}

// On an indexed table the rows are first looked up one by one and, past a
// few thousand, from a set read once: both ways within one statement, then
// the set read for one range serving others, and read again after a change.
TEST(DedupClause, ManyRowsOnAnIndexedTable) {
  DataFolder folder;
  const std::string file = folder.file("dazizezere.db");
  std::string rows;
  for (int i = 0; i < 6000; ++i) {
    const std::string time = "'2024-05-0" + std::to_string(1 + i % 3) + "T" + (i % 2 ? "10" : "00") + ":00:00'";
    const std::string app = "'app" + std::to_string(i % 50) + "'";
    rows += "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) VALUES (" + app +
            ", 1, " + time + ", 'app_usage', '" + (i % 7 == 0 ? "direct_observation" : "h") + "');";
  }
  createTable(file, kShapes[1], rows);
  auto db = folder.open();
  expectSameRowsAsReference(*db, "6000 rows");
  Random random(6000);
  write(file, randomChanges(random) + randomChanges(random));
  expectSameRowsAsReference(*db, "6000 rows, after a change");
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

  auto apps = std::make_shared<json::Table>(std::vector<std::string>{"app_name", "total_seconds", "session_count"});
  for (double s : {900.0, 500.0, 100.0}) apps->appendRow({json::Value("app" + std::to_string(int(s))), json::Value(s), json::Value(int64_t{1})});
  addLiveSessionToApps(*apps, "live", 600);
  ASSERT_EQ(apps->rowCount(), 4u);
  std::vector<double> totals;
  for (size_t r = 0; r < 4; ++r) totals.push_back(apps->cell(r, "total_seconds").real);
  EXPECT_EQ(totals, (std::vector<double>{900, 600, 500, 100}));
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
