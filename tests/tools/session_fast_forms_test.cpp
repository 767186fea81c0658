// The session tools answer whole ranges without the sorts of the statements
// they stand for: an ordered read and a pass of their own (transitions), a
// bound found first (sessions), one pass for all buckets, days counted as
// read. Each answer must be the statement's, with the duplicate rule
// applied plainly, in every table shape, on both kinds of connection, over
// rows that hold what a table may hold besides the tracker's plain times.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "json/json_io.h"
#include "support/fixture.h"
#include "support/table_shapes.h"
#include "tools/fragments.h"

namespace velk::tools {
namespace {

using testing::DataFolder;
using testing::Random;
using testing::Shape;

const std::string kTransitions =
    "WITH ordered AS (\n"
    "  SELECT app_name, start_time,\n"
    "         LAG(app_name) OVER (PARTITION BY date(start_time) ORDER BY start_time) AS prev_app\n"
    "  FROM usage\n"
    "  WHERE start_time >= ? AND start_time < ? AND stream_type = 'app_usage'\n  " +
    referenceDedupClause("") +
    "\n)\n"
    "SELECT prev_app AS from_app, app_name AS to_app, COUNT(*) AS transition_count\n"
    "FROM ordered\n"
    "WHERE prev_app IS NOT NULL AND prev_app != app_name\n"
    "GROUP BY from_app, to_app\n"
    "ORDER BY transition_count DESC\n"
    "LIMIT ?";

const std::string kBuckets =
    "SELECT\n"
    "  CASE\n"
    "    WHEN duration_seconds < 60 THEN '<1m'\n"
    "    WHEN duration_seconds < 300 THEN '1-5m'\n"
    "    WHEN duration_seconds < 900 THEN '5-15m'\n"
    "    WHEN duration_seconds < 1800 THEN '15-30m'\n"
    "    WHEN duration_seconds < 3600 THEN '30-60m'\n"
    "    ELSE '60m+'\n"
    "  END AS bucket,\n"
    "  COUNT(*) AS session_count,\n"
    "  SUM(duration_seconds) AS total_seconds\n"
    "FROM usage\nWHERE start_time >= ? AND start_time < ?\n" +
    referenceDedupClause("") + "\nGROUP BY bucket";

const std::string kBlocks =
    "SELECT date(start_time) AS day, app_name, duration_seconds, start_time, stream_type\n"
    "FROM usage\nWHERE start_time >= ? AND start_time < ? AND duration_seconds >= ?\n" +
    referenceDedupClause("") + "\nORDER BY start_time";

const std::string kFocusDays =
    "SELECT date(start_time) AS day,\n"
    "       COUNT(*) AS focus_block_count,\n"
    "       SUM(duration_seconds) AS total_focus_seconds\n"
    "FROM usage\nWHERE start_time >= ? AND start_time < ? AND duration_seconds >= ?\n" +
    referenceDedupClause("") + "\nGROUP BY day ORDER BY day";

const std::string kContextSwitches =
    "SELECT date(start_time) AS day, COUNT(*) AS session_count\n"
    "FROM usage\nWHERE start_time >= ? AND start_time < ? AND stream_type = 'app_usage'\n" +
    referenceDedupClause("") + "\nGROUP BY day ORDER BY day";

// The statement of get_sessions for the filters given (`app` already
// resolved as the tool resolves it).
std::string sessionsStatement(bool app, bool stream) {
  return std::string(
             "SELECT app_name, duration_seconds, start_time, stream_type, device_id, metadata_hash\n"
             "FROM usage\nWHERE start_time >= ? AND start_time < ?") +
         (app ? " AND app_name = ?" : "") + (stream ? " AND stream_type = ?" : "") + referenceDedupClause("") +
         " ORDER BY start_time DESC LIMIT ?";
}

// Start times in groups: the texts of one group may be one time to some
// shape (a lower-case T under NOCASE, the same bytes as a blob) or one day
// to date(). Rows of a group all name the same app, so that sessions that
// begin together (which follow each other in no set order in a window's
// sort) cannot change which app follows which. Plain times on five days;
// then what else a table may hold: fractions, zone suffixes, hour 24 and
// 31 April (which date() rolls into the next day, away from their
// neighbours in start_time order), a date alone, a blank for the T, texts
// date() cannot read (the NULL day), numbers, NULL.
std::vector<std::vector<std::string>> timeGroups() {
  std::vector<std::vector<std::string>> groups;
  for (const char* day : {"01", "02", "03", "04", "05"}) {
    for (const char* time : {"00:00:00", "08:00:00", "10:00:00", "10:30:00", "12:00:00", "23:59:59"}) {
      const std::string t = std::string("2024-05-") + day + "T" + time;
      std::string lower = t;
      lower[10] = 't';
      groups.push_back({"'" + t + "'", "'" + lower + "'"});
    }
  }
  groups.push_back({"X'323032342D30352D30325431303A30303A3030'", "'2024-05-02T10:00:00.000'"});
  for (const char* odd :
       {"'2024-05-02T10:00:00.500'", "'2024-05-02T11:00:00Z'", "'2024-05-03T11:30:00+02:00'",
        "'2024-05-02T24:00:00'", "'2024-05-03T24:00:00'", "'2024-04-31T10:00:00'", "'2024-02-30T10:00:00'",
        "'2024-05-03'", "'2024-05-03 09:00:00'", "'2024-05-03Tjunk'", "'2024-05-0x'", "'2024-13-45T10:00:00'",
        "'yesterday'", "5", "5.5", "NULL"}) {
    groups.push_back({odd});
  }
  return groups;
}

// Random rows over the groups: several per group (twins among them, kept or
// dropped), random markers, lengths whose sums are exact in any order, a
// few other streams and devices. Every third round has a length that is
// text; every fourth none of an hour or more, so that the last length
// bucket holds only NULLs.
std::string randomRows(Random& random, const std::vector<std::vector<std::string>>& groups, int round) {
  const char* apps[] = {"'A'", "'B'", "'a'", "'C'", "X'41'", "NULL", "CAST(X'410042' AS TEXT)", "'7'"};
  const char* hashes[] = {"'direct_observation'", "'h1'", "'h2'", "NULL"};
  std::vector<const char*> durations = {"1", "30.5", "60", "299.5", "300", "900", "1200.25", "1800", "3599", "NULL"};
  if (round % 4 != 1) durations.insert(durations.end(), {"3600", "7200.5"});
  if (round % 3 == 2) durations.push_back("'long'");
  const char* streams[] = {"'app_usage'", "'app_usage'", "'app_usage'", "'web_usage'"};
  std::vector<const char*> appOf(groups.size());
  for (auto& app : appOf) app = apps[random.below(std::size(apps))];
  std::string rows;
  const int count = 30 + static_cast<int>(random.below(60));
  for (int i = 0; i < count; ++i) {
    const size_t g = random.below(groups.size());
    const std::string& time = groups[g][random.below(groups[g].size())];
    rows += std::string("INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, device_id, "
                        "metadata_hash) VALUES (") +
            appOf[g] + ", " + durations[random.below(durations.size())] + ", " + time + ", " +
            streams[random.below(std::size(streams))] + ", " + (random.below(2) ? "'d1'" : "NULL") + ", " +
            hashes[random.below(std::size(hashes))] + ");";
  }
  return rows;
}

std::string text(const json::Value& v) { return json::write(v, {}).value_or("?"); }

std::string referenceText(const db::Database& db, const std::string& sql, const std::vector<db::SQLValue>& params,
                          const char* fixedOrderKey = nullptr) {
  json::TablePtr rows = db.query(sql, params);
  if (fixedOrderKey != nullptr) {
    sortByFixedOrder(*rows, {"<1m", "1-5m", "5-15m", "15-30m", "30-60m", "60m+"}, fixedOrderKey);
  }
  return text(json::Value(rows));
}

// Every shape, both kinds of connection, the whole history and a range that
// cuts through it. Limits small enough to cut through ties: of equal
// transition counts (ranked in the statement's group order) and of equal
// start times (get_sessions keeps the statement's plan, so the same rows of
// a tie, in the same order, as the statement).
TEST(SessionFastForms, AnswerAsTheirStatements) {
  const std::vector<std::vector<std::string>> groups = timeGroups();
  const char* ranges[] = {R"("since": "all")", R"("since": "2024-05-02", "until": "2024-05-04")"};
  Random random(20240502);
  for (int round = 0; round < 8; ++round) {
    const std::string rows = randomRows(random, groups, round);
    const int64_t limit = 1 + static_cast<int64_t>(random.below(6));
    const char* minimums[] = {"900", "0", "-1", "1800"};
    const char* minimum = minimums[random.below(4)];
    const char* names[] = {"A", "a", "B"};
    const char* app = names[random.below(3)];
    for (const Shape& shape : testing::kShapes) {
      DataFolder folder;
      testing::createShapedTable(folder.file("dazizezere.db"), shape, rows);
      auto db = testing::openForRound(folder, round);
      for (const char* range : ranges) {
        const std::string label = "round " + std::to_string(round) + ", " + shape.name + ", " + range;
        const auto call = [&](const char* tool, const std::string& more) {
          return testing::callTool(tool, std::string("{") + range + more + "}", *db);
        };
        const json::Value transitions = call("get_app_transitions", ", \"limit\": " + std::to_string(limit));
        const json::Value& r = testing::at(transitions, "range");
        const std::string start = testing::at(r, "start").asString(), end = testing::at(r, "end").asString();
        EXPECT_EQ(text(testing::at(transitions, "transitions")),
                  referenceText(*db, kTransitions, {start, end, start, end, limit}))
            << label << ", limit " << limit;
        const json::Value everyTransition = call("get_app_transitions", ", \"limit\": 500");
        EXPECT_EQ(text(testing::at(everyTransition, "transitions")),
                  referenceText(*db, kTransitions, {start, end, start, end, int64_t{500}}))
            << label;

        EXPECT_EQ(text(testing::at(call("get_session_buckets", ""), "buckets")),
                  referenceText(*db, kBuckets, {start, end, start, end}, "bucket"))
            << label;
        EXPECT_EQ(text(testing::at(call("get_context_switches", ""), "by_day")),
                  referenceText(*db, kContextSwitches, {start, end, start, end}))
            << label;

        const json::Value focus = call("get_focus_blocks", std::string(", \"min_duration_seconds\": ") + minimum);
        const std::vector<db::SQLValue> focusParams = {start, end, std::stod(minimum), start, end};
        EXPECT_EQ(text(testing::at(focus, "blocks")), referenceText(*db, kBlocks, focusParams)) << label;
        EXPECT_EQ(text(testing::at(focus, "by_day")), referenceText(*db, kFocusDays, focusParams))
            << label << ", minimum " << minimum;

        for (const int64_t n : {limit, int64_t{3}, int64_t{10000}}) {
          const json::Value plain = call("get_sessions", ", \"limit\": " + std::to_string(n));
          EXPECT_EQ(text(testing::at(plain, "sessions")),
                    referenceText(*db, sessionsStatement(false, false), {start, end, start, end, n}))
              << label << ", limit " << n;
        }
        const json::Value filtered = call(
            "get_sessions", std::string(", \"limit\": 2, \"stream_type\": \"app_usage\", \"app_name\": \"") + app + "\"");
        const std::string resolved = resolveAppName(*db, app);
        EXPECT_EQ(text(testing::at(filtered, "sessions")),
                  referenceText(*db, sessionsStatement(true, true),
                                {start, end, resolved, "app_usage", start, end, int64_t{2}}))
            << label << ", app " << app;
      }
    }
  }
}

}  // namespace
}  // namespace velk::tools
