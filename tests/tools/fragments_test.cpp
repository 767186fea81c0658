#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>
#include <utility>

#include "platform/calendar.h"
#include "json/json_io.h"
#include "support/fixture.h"
#include "support/table_shapes.h"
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

using testing::createShapedTable;
using testing::kShapes;
using testing::Random;
using testing::Shape;

void write(const std::string& file, const std::string& sql) { testing::writeFast(file, sql); }
void createTable(const std::string& file, const Shape& shape, const std::string& rows) {
  createShapedTable(file, shape, rows);
}
std::unique_ptr<db::Database> open(const DataFolder& folder, int round) { return testing::openForRound(folder, round); }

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
// two passes over them. On some of the server's connections the set is read
// ahead of the statements, before and after the change.
TEST(DedupClause, FastFormKeepsTheSameRowsAsTheReference) {
  Random random(0x9e3779b97f4a7c15ull);
  for (int round = 0; round < 30; ++round) {
    const std::string rows = randomRows(random, 5 + static_cast<int>(random.below(40)));
    const std::string changes = randomChanges(random);
    for (const Shape& shape : kShapes) {
      DataFolder folder;
      const std::string file = folder.file("dazizezere.db");
      createTable(file, shape, rows);
      auto db = open(folder, round);
      const bool ahead = round % 4 == 3;
      const std::string label = "round " + std::to_string(round) + ", " + shape.name + (ahead ? ", read ahead" : "");
      if (ahead) db->readAhead();
      expectSameRowsAsReference(*db, label);
      write(file, changes);
      if (ahead) db->readAhead();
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

// Two tools ask the condition only where it can change their answer: the
// streaks leave it out where twins share their keys (elsewhere it stays),
// and the new apps ask it only of the rows inside the range. Their answers
// must be those of their statements with the rule applied plainly, to every
// row, in every shape.
TEST(DedupClause, ToolsThatAskLessAnswerAsTheReference) {
  const std::string streaks =
      "WITH days AS (SELECT DISTINCT date(start_time) AS day FROM usage WHERE start_time >= ? AND start_time < ?" +
      referenceDedupClause("") +
      "), numbered AS (SELECT day, julianday(day) - ROW_NUMBER() OVER (ORDER BY day) AS grp FROM days)\n"
      "SELECT MIN(day) AS start_day, MAX(day) AS end_day, COUNT(*) AS length FROM numbered\n"
      "GROUP BY grp ORDER BY length DESC, start_day DESC LIMIT 100";
  const std::string newApps =
      "SELECT app_name, MIN(start_time) AS first_seen,\n"
      "  SUM(CASE WHEN start_time >= ?1 AND start_time < ?2 THEN duration_seconds ELSE 0 END) AS period_total_seconds,\n"
      "  SUM(CASE WHEN start_time >= ?1 AND start_time < ?2 THEN 1 ELSE 0 END) AS period_session_count\n"
      "FROM usage WHERE 1=1\n" +
      referenceDedupClause("") +
      "\nGROUP BY app_name HAVING first_seen >= ?1 AND first_seen < ?2\n"
      "ORDER BY period_total_seconds DESC LIMIT 500";
  const char* apps[] = {"'A'", "'a'", "'B'", "X'41'", "NULL", "7", "7.0"};
  const char* hashes[] = {"'direct_observation'", "'h1'", "NULL"};
  const char* durations[] = {"1", "2.5", "NULL"};
  const char* times[] = {"'2024-05-01T10:00:00'", "'2024-05-02T10:00:00'", "'2024-05-02t10:00:00'",
                         "'2024-05-03T23:00:00'", "'2024-05-05T10:00:00'", "'2024-05-06T10:00:00'",
                         "X'323032342D30352D30325431303A30303A3030'", "5", "5.0", "NULL"};
  const char* ranges[] = {R"({"since": "all", "limit": 500})", R"({"since": "2024-05-02", "until": "2024-05-06"})",
                          R"({"since": "2024-05-03", "until": "2024-05-07", "limit": 500})"};
  // Each dropped row comes before its twin, so that it would be the one an
  // aggregate met first: a name or a time equal to the twin's only under the
  // collation or as a number, a twin without seconds, a pair on a range's
  // bound.
  const std::string fixed =
      "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) VALUES "
      "('a', 1, '2024-05-02T10:00:00', 'app_usage', 'h1'),"
      "('A', 1, '2024-05-02T10:00:00', 'app_usage', 'direct_observation'),"
      "(1e18, 1, '2024-05-03T23:00:00', 'app_usage', 'h1'),"
      "(1000000000000000000, 1, '2024-05-03T23:00:00', 'app_usage', 'direct_observation'),"
      "('A', 1, '2024-05-05t10:00:00', 'app_usage', 'h1'),"
      "('A', 1, '2024-05-05T10:00:00', 'app_usage', 'direct_observation'),"
      "('N', 1, '2024-05-06T10:00:00', 'app_usage', 'h1'),"
      "('N', NULL, '2024-05-06T10:00:00', 'app_usage', 'direct_observation'),"
      "('M', 1, '2024-05-03T00:00:00', 'app_usage', 'h1'),"  // on a range's first second
      "('M', 2, '2024-05-03T00:00:00', 'app_usage', 'direct_observation');";
  Random random(20240501);
  for (int round = 0; round < 12; ++round) {
    std::string rows = fixed;
    for (int i = 0, n = round == 0 ? 0 : 10 + static_cast<int>(random.below(30)); i < n; ++i) {
      rows += std::string("INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) ") +
              "VALUES (" + apps[random.below(7)] + ", " + durations[random.below(3)] + ", " +
              times[random.below(10)] + ", 'app_usage', " + hashes[random.below(3)] + ");";
    }
    for (const Shape& shape : kShapes) {
      DataFolder folder;
      createTable(folder.file("dazizezere.db"), shape, rows);
      auto db = open(folder, round);
      for (const char* args : ranges) {
        const std::string label = "round " + std::to_string(round) + ", " + shape.name + ", " + args;
        for (const auto& [tool, key, reference] : {std::tuple{"get_usage_streaks", "streaks", &streaks},
                                                    std::tuple{"get_new_apps", "apps", &newApps}}) {
          const json::Value result = testing::callTool(tool, args, *db);
          const json::Value& range = testing::at(result, "range");
          const std::string start = testing::at(range, "start").asString(), end = testing::at(range, "end").asString();
          std::vector<db::SQLValue> params = {start, end, start, end};
          const json::Value expected(db->query(*reference, params));
          EXPECT_EQ(json::write(testing::at(result, key), {}), json::write(expected, {})) << tool << ", " << label;
        }
      }
    }
  }
}

// Reading ahead (the server's pause between calls, in WAL mode) reads the
// whole table once per version of it, and the statements after it, over any
// range, ask nothing more of the table; a read interrupted half-way keeps
// nothing.
TEST(DedupClause, ReadAheadServesTheStatementsThatFollow) {
  DataFolder folder;
  const std::string file = folder.file("dazizezere.db");
  std::string rows;
  for (int i = 0; i < 6000; ++i) {
    rows += "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) VALUES ('app" +
            std::to_string(i % 50) + "', 1, '2024-05-0" + std::to_string(1 + i % 3) + "T10:00:00', 'app_usage', '" +
            (i % 7 == 0 ? "direct_observation" : "h") + "');";
  }
  createTable(file, kShapes[2], rows);  // both indexes: a short range alone would be looked up
  // The tracker keeps the database open throughout.
  testing::execSql(file, "PRAGMA journal_mode=WAL;");
  sqlite3* tracker = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &tracker), SQLITE_OK);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closeTracker(tracker, &sqlite3_close);
  ASSERT_EQ(sqlite3_exec(tracker, "SELECT count(*) FROM usage", nullptr, nullptr, nullptr), SQLITE_OK);
  const db::Database db(folder.paths(), db::QueryLimits{}, db::Reuse::manyCalls);
  // What ran on the connection for the condition: reads of the set and
  // lookups; and whether to interrupt the next read as it starts.
  struct Watch {
    const db::Database* db;
    int reads = 0, lookups = 0;
    bool stopNextRead = false;
  } watch{&db};
  const auto trace = [&] {
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* w, void*, void* x) {
          const std::string_view sql(static_cast<const char*>(x));
          auto* seen = static_cast<Watch*>(w);
          if (sql.find("IS TRUE, app_name, start_time\nFROM usage") != std::string_view::npos) {
            ++seen->reads;
            if (std::exchange(seen->stopNextRead, false)) seen->db->interrupt();
          }
          if (sql.find("SELECT 1 FROM usage WHERE app_name = ?1") != std::string_view::npos) ++seen->lookups;
          return 0;
        },
        &watch);
  };
  const auto count = [&](const char* start, const char* end, const std::string& clause) {
    return db.query("SELECT count(*) FROM usage WHERE start_time >= ? AND start_time < ?" + clause,
                    {start, end, start, end})
        ->cell(0, 0)
        .integer;
  };
  trace();
  watch.stopNextRead = true;
  db.readAhead();
  db.clearInterrupt();
  db.readAhead();
  db.readAhead();
  EXPECT_EQ(watch.reads, 2) << "the interrupted read kept nothing; then one read while the table stays as it is";
  for (const auto& [start, end] :
       {std::pair{"2024-05-02T00:00:00", "2024-05-03T00:00:00"}, std::pair{"0000-00-00", "9999-99-99"}}) {
    EXPECT_EQ(count(start, end, dedupClause("")), count(start, end, referenceDedupClause(""))) << start;
  }
  EXPECT_EQ(watch.reads, 2);
  EXPECT_EQ(watch.lookups, 0);
  // Another connection writes: the next read ahead reads the table again.
  Random random(7);
  write(file, randomChanges(random));
  trace();
  db.readAhead();
  EXPECT_EQ(watch.reads, 3);
  EXPECT_EQ(count("0000-00-00", "9999-99-99", dedupClause("")),
            count("0000-00-00", "9999-99-99", referenceDedupClause("")));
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
              Session{"com.tinyspeck.slackmacgap", 100, t},
              // Were "%" and "_" wildcards, the larger one would be found.
              Session{"x100%", 10, t}, Session{"x1000", 900, t}, Session{"a_b", 10, t}, Session{"axb", 900, t}});
  auto db = folder.open();
  struct Case {
    const char* given;
    const char* resolved;
  } cases[] = {
      {"com.google.Chrome", "com.google.Chrome"},
      {"com.google.ChromeHelper", "com.google.ChromeHelper"},  // the exact name wins over the largest
      {"Google Chrome", "com.google.Chrome"},
      {"google chrome", "com.google.Chrome"},
      {"google.chrome", "com.google.Chrome"},  // dots dropped on both sides
      {"com.google.chrome", "com.google.Chrome"},
      {"Google.Chrome.", "com.google.Chrome"},
      {"nothing like it", "nothing like it"},
      {"   ", "com.google.Chrome"},  // matches every app: the largest wins
      {"slack", "com.tinyspeck.slackmacgap"},
      {"X100%", "x100%"},
      {"A_B", "a_b"},
      {"a%b", "a%b"},  // no such app
  };
  for (const auto& c : cases) EXPECT_EQ(resolveAppName(*db, c.given), c.resolved) << c.given;
}

// Completion follows the same rule, every match, most recorded time first.
TEST(AppNamesMatching, DotsAndPatternCharacters) {
  DataFolder folder;
  const std::string t = testing::localTimestamp(1, "09:00:00");
  folder.add({Session{"com.apple.Music", 500, t}, Session{"com.apple.Safari", 900, t},
              Session{"com.google.Chrome", 700, t}, Session{"x100%", 10, t}, Session{"x1000", 900, t}});
  auto db = folder.open();
  struct Case {
    const char* typed;
    std::vector<std::string> names;
  } cases[] = {
      {"com.apple", {"com.apple.Safari", "com.apple.Music"}},
      {"apple.music", {"com.apple.Music"}},
      {"Apple Music", {"com.apple.Music"}},
      {"100%", {"x100%"}},
      {"_", {}},
      {"com.apple.music.x", {}},
  };
  for (const auto& c : cases) {
    const AppNameMatches matches = appNamesMatching(*db, c.typed, 10);
    EXPECT_EQ(matches.names, c.names) << c.typed;
    EXPECT_EQ(matches.total, static_cast<int64_t>(c.names.size())) << c.typed;
  }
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
