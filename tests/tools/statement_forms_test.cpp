// The grouping tools answer through faster forms of their statements: day,
// hour and weekday keys read from the text of plain timestamps, totals per
// day, hour or app before the grouping that needs them, the category
// mapping joined once per app. Each tool's answer must be what its plain
// statement gives (date and strftime per row, the duplicate rule as a
// correlated NOT EXISTS), in every table shape, over rows that hold every
// kind of stored start time: plain ones, with a blank for the T, with a
// fraction that rounds into the next day, with zone suffixes that move the
// day, hour 24, 30 February, dates without a time, texts that are no dates,
// numbers and NULL; NULL and numeric names; twins inside and outside the
// range. Durations are multiples of a half, so that sums do not depend on
// the order of addition and answers can be compared as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_io.h"
#include "support/fixture.h"
#include "support/table_shapes.h"
#include "tools/fragments.h"

namespace velk::tools {
namespace {

using testing::DataFolder;
using testing::kShapes;
using testing::Random;
using testing::Shape;

// One tool answer and the plain statement it stands for. The statement's
// placeholders are ?1 and ?2 (the range the tool echoes); `dedup` marks
// where the duplicate rule goes.
struct Form {
  const char* tool;
  const char* arguments;  // JSON; the range is added
  const char* key;        // the part of the answer the statement gives
  std::string reference;
  bool ranged = true;     // takes since/until and echoes its range
};

std::string withRule(std::string sql) {
  const std::string mark = "{dedup}";
  for (size_t at; (at = sql.find(mark)) != std::string::npos;) {
    std::string rule = referenceDedupClause("");
    // The reference's own placeholders are bare ?s: number them as the range.
    for (size_t q, from = 0, n = 1; (q = rule.find('?', from)) != std::string::npos; from = q + 2, ++n) {
      rule.replace(q, 1, "?" + std::to_string(n));
    }
    sql.replace(at, mark.size(), rule);
  }
  return sql;
}

const std::string kRange = "FROM usage WHERE start_time >= ?1 AND start_time < ?2 {dedup}";
const std::string kDays = "(CASE WHEN days_observed > 1 THEN days_observed ELSE 1 END)";

std::vector<Form> forms() {
  return {
      {"get_hourly_distribution", "{}", "hours",
       "SELECT CAST(strftime('%H', start_time) AS INTEGER) AS hour, SUM(duration_seconds) AS total_seconds, "
       "COUNT(*) AS session_count " + kRange + " GROUP BY hour ORDER BY hour"},
      {"get_daily_trend", "{}", "days",
       "SELECT date(start_time) AS day, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count " + kRange +
           " GROUP BY day ORDER BY day"},
      {"get_weekday_breakdown", "{}", "weekdays",
       "SELECT *, COALESCE(total_seconds, 0.0) / " + kDays + " AS average_seconds FROM (SELECT CAST(strftime('%w', start_time) AS "
       "INTEGER) AS weekday, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count, COUNT(DISTINCT "
       "date(start_time)) AS days_observed " + kRange + " GROUP BY weekday ORDER BY weekday)"},
      {"get_weekend_vs_weekday", "{}", "groups",
       "SELECT *, COALESCE(total_seconds, 0.0) / " + kDays + " AS average_seconds_per_day FROM (SELECT CASE WHEN "
       "CAST(strftime('%w', start_time) AS INTEGER) IN (0, 6) THEN 'weekend' ELSE 'weekday' END AS kind, "
       "SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count, COUNT(DISTINCT date(start_time)) AS "
       "days_observed " + kRange + " GROUP BY kind)"},
      {"get_time_of_day_split", "{}", "periods",
       "SELECT CASE WHEN CAST(strftime('%H', start_time) AS INTEGER) < 6 THEN 'night' "
       "WHEN CAST(strftime('%H', start_time) AS INTEGER) < 12 THEN 'morning' "
       "WHEN CAST(strftime('%H', start_time) AS INTEGER) < 17 THEN 'afternoon' "
       "WHEN CAST(strftime('%H', start_time) AS INTEGER) < 21 THEN 'evening' ELSE 'late_night' END AS period, "
       "SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count " + kRange +
           " GROUP BY period ORDER BY instr('night morning afternoon evening late_night', period)"},
      {"get_typical_day", "{}", "hours",
       "SELECT *, COALESCE(total_seconds, 0.0) / (SELECT CASE WHEN n > 1 THEN n ELSE 1 END FROM (SELECT COUNT(DISTINCT "
       "date(start_time)) AS n " + kRange + ")) AS average_seconds FROM (SELECT CAST(strftime('%H', start_time) AS "
       "INTEGER) AS hour, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count " + kRange +
           " GROUP BY hour ORDER BY hour)"},
      {"get_pickup_count", R"({"threshold_seconds": 30})", "by_day",
       "SELECT date(start_time) AS day, COUNT(*) AS pickup_count " + kRange +
           " AND duration_seconds < 30 AND stream_type = 'app_usage' GROUP BY day ORDER BY day"},
      {"get_heatmap", "{}", "cells",
       "SELECT CAST(strftime('%w', start_time) AS INTEGER) AS weekday, CAST(strftime('%H', start_time) AS INTEGER) "
       "AS hour, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count " + kRange +
           " GROUP BY weekday, hour ORDER BY weekday, hour"},
      {"get_daily_app_breakdown", R"({"top_per_day": 2})", "rows",
       "WITH ranked AS (SELECT date(start_time) AS day, app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) "
       "AS session_count, ROW_NUMBER() OVER (PARTITION BY date(start_time) ORDER BY SUM(duration_seconds) DESC) AS "
       "rank " + kRange + " GROUP BY day, app_name) SELECT day, app_name, total_seconds, session_count, rank FROM "
       "ranked WHERE rank <= 2 ORDER BY day, rank"},
      {"get_first_last_use", "{}", "days",
       "SELECT date(start_time) AS day, MIN(start_time) AS first_session, MAX(start_time) AS last_session, "
       "SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count " + kRange +
           " AND stream_type = 'app_usage' GROUP BY day ORDER BY day"},
      {"get_active_days", "{}", "active_days",
       "SELECT date(start_time) AS day, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count " + kRange +
           " GROUP BY day HAVING total_seconds > 0 ORDER BY day"},
      {"get_app_detail", R"({"app_name": "Browser"})", "daily_trend",
       "SELECT date(start_time) AS day, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count " + kRange +
           " AND app_name = 'Browser' GROUP BY day ORDER BY day"},
      {"get_app_detail", R"({"app_name": "Browser"})", "hourly_distribution",
       "SELECT CAST(strftime('%H', start_time) AS INTEGER) AS hour, SUM(duration_seconds) AS total_seconds " +
           kRange + " AND app_name = 'Browser' GROUP BY hour ORDER BY hour"},
      {"get_top_apps", R"({"limit": 3})", "apps",
       "SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count " + kRange +
           " GROUP BY app_name ORDER BY total_seconds DESC LIMIT 3"},
      {"get_metadata_hash_breakdown", "{}", "sources",
       "SELECT COALESCE(metadata_hash, '(null)') AS metadata_hash, COUNT(*) AS session_count, SUM(duration_seconds) "
       "AS total_seconds, MIN(start_time) AS first_seen, MAX(start_time) AS last_seen FROM usage WHERE start_time >= "
       "?1 AND start_time < ?2 GROUP BY metadata_hash ORDER BY total_seconds DESC"},
      {"get_devices", "{}", "devices",
       "SELECT device_id, COUNT(*) AS session_count, SUM(duration_seconds) AS total_seconds, MIN(start_time) AS "
       "first_seen, MAX(start_time) AS last_seen FROM usage WHERE device_id IS NOT NULL GROUP BY device_id ORDER BY "
       "total_seconds DESC", false},
      {"get_stream_types", "{}", "stream_types",
       "SELECT stream_type, COUNT(*) AS session_count, SUM(duration_seconds) AS total_seconds, MIN(start_time) AS "
       "first_seen, MAX(start_time) AS last_seen FROM usage GROUP BY stream_type ORDER BY total_seconds DESC", false},
      {"get_top_categories", R"({"limit": 3})", "categories",
       withRule("SELECT COALESCE(m.category, 'Uncategorized') AS category, SUM(u.duration_seconds) AS total_seconds, "
                "COUNT(*) AS session_count, COUNT(DISTINCT u.app_name) AS app_count FROM usage u LEFT JOIN "
                "cat.app_category_map m ON u.app_name = m.app_name WHERE u.start_time >= ?1 AND u.start_time < ?2 "
                "{dedup_u} GROUP BY category ORDER BY total_seconds DESC LIMIT 3")},
      {"get_category_trend", "{}", "rows",
       withRule("SELECT date(u.start_time) AS day, COALESCE(m.category, 'Uncategorized') AS category, "
                "SUM(u.duration_seconds) AS total_seconds, COUNT(*) AS session_count FROM usage u LEFT JOIN "
                "cat.app_category_map m ON u.app_name = m.app_name WHERE u.start_time >= ?1 AND u.start_time < ?2 "
                "{dedup_u} GROUP BY day, category ORDER BY day, total_seconds DESC")},
  };
}

// The rule for `usage u`, with numbered placeholders.
std::string withAliasedRule(std::string sql) {
  const std::string mark = "{dedup_u}";
  const size_t at = sql.find(mark);
  if (at == std::string::npos) return sql;
  std::string rule = referenceDedupClause("u");
  for (size_t q, from = 0, n = 1; (q = rule.find('?', from)) != std::string::npos; from = q + 2, ++n) {
    rule.replace(q, 1, "?" + std::to_string(n));
  }
  return sql.replace(at, mark.size(), rule);
}

// Random rows over three days; with `datesOnly` every stored text starts
// with a date, so that the first and last start_time are dates and a range
// over all of them reads the table without its indexes (Sql::run). Each key's value is written so that ties in
// a top list or in an order by seconds cannot arise from the data alone:
// an app's durations differ in size by app (see `seconds`).
std::string randomRows(Random& random, int count, bool datesOnly) {
  const char* apps[] = {"'Browser'", "'Editor'", "'browser'", "'Mail'", "NULL", "7", "7.0", "X'4D61696C'"};
  const char* hashes[] = {"'direct_observation'", "'h1'", "NULL"};
  const char* streams[] = {"'app_usage'", "'app_usage'", "'web_usage'"};
  const char* devices[] = {"'d1'", "'d2'", "'d2'", "NULL"};
  const char* times[] = {
      "'2024-05-02T09:15:00'", "'2024-05-02T23:59:59'", "'2024-05-03T00:00:00'", "'2024-05-03T05:59:59'",
      "'2024-05-03T12:30:00'", "'2024-05-04T20:00:00'", "'2024-05-04T21:00:00'", "'2024-05-05T08:00:00'",
      "'2024-05-03 10:00:00'",       // a blank for the T
      "'2024-05-03T23:59:59.9999'",  // rounds into 4 May
      "'2024-05-04T01:00:00+05:00'", // 3 May, 20:00 in UTC
      "'2024-05-03T22:00:00-04:00'", // 4 May, 02:00 in UTC
      "'2024-05-03T24:00:00'",       // 4 May, 00:00
      "'2024-02-30T10:00:00'",       // 1 March
      "'2024-05-04'",                // a date without a time
      "'2024-05-04T10:00:00Z'", "'2024-05-03t10:00:00'", "'2024-05-04 not a time'", "'yesterday'",
      "2460433.5", "NULL"};
  std::string rows;
  for (int i = 0; i < count; ++i) {
    const uint64_t app = random.below(8);
    // Seconds by app and a random multiple of a half, so sums are exact.
    const std::string seconds = random.below(12) == 0 ? "NULL" : std::to_string(app * 100 + 1 + random.below(40)) + ".5";
    rows += std::string("INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash, "
                        "device_id) VALUES (") +
            apps[app] + ", " + seconds + ", " + times[random.below(datesOnly ? 17 : 21)] + ", " +
            streams[random.below(3)] + ", " + hashes[random.below(3)] + ", " + devices[random.below(4)] + ");";
  }
  return rows;
}

// Twins: tracker rows with imported copies, in and out of a cut range.
const char* kTwins =
    "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) VALUES "
    "('Browser', 10.5, '2024-05-03T12:30:00', 'app_usage', 'h1'),"
    "('Browser', 10.5, '2024-05-03T12:30:00', 'app_usage', 'direct_observation'),"
    "('Editor', 20.5, '2024-05-05T08:00:00', 'app_usage', 'h2'),"
    "('Editor', 20.5, '2024-05-05T08:00:00', 'app_usage', 'direct_observation'),"
    "('Mail', 5.5, '2024-05-03T24:00:00', 'app_usage', 'h1'),"
    "('Mail', 5.5, '2024-05-03T24:00:00', 'app_usage', 'direct_observation');";

TEST(StatementForms, AnswerAsThePlainStatements) {
  const std::vector<Form> all = forms();
  const char* ranges[] = {R"("since": "all")", R"("since": "2024-05-03", "until": "2024-05-05")"};
  Random random(20241217);
  for (int round = 0; round < 8; ++round) {
    const std::string rows = kTwins + randomRows(random, 20 + static_cast<int>(random.below(40)), round % 2 == 1);
    for (const Shape& shape : kShapes) {
      DataFolder folder;
      folder.categories({{"Browser", "Internet"}, {"browser", "Internet"}, {"Editor", "Work"}, {"7", "Numbers"},
                         {"Mail", "Uncategorized"}});
      testing::createShapedTable(folder.file("dazizezere.db"), shape, rows);
      auto db = testing::openForRound(folder, round);
      for (const Form& form : all) {
        // A UTF-16 main database cannot attach the UTF-8 mapping database.
        if (form.reference.find("cat.") != std::string::npos && !db->hasCategoryTable()) continue;
        for (const char* range : ranges) {
          std::string arguments = form.arguments;
          if (!form.ranged) {
            const json::Value answer = testing::callTool(form.tool, arguments, *db);
            const json::Value expected(db->query(form.reference));
            EXPECT_EQ(json::write(testing::at(answer, form.key), {}), json::write(expected, {}))
                << form.tool << ", round " << round << ", " << shape.name;
            break;
          }
          arguments.insert(arguments.size() - 1, std::string(arguments == "{}" ? "" : ", ") + range);
          const json::Value answer = testing::callTool(form.tool, arguments, *db);
          const json::Value& echoed = testing::at(answer, "range");
          const std::string start = testing::at(echoed, "start").asString();
          const std::string end = testing::at(echoed, "end").asString();
          const json::Value expected(db->query(withAliasedRule(withRule(form.reference)), {start, end}));
          EXPECT_EQ(json::write(testing::at(answer, form.key), {}), json::write(expected, {}))
              << form.tool << " " << form.key << ", round " << round << ", " << shape.name << ", " << arguments;
        }
      }
    }
  }
}

// Equal totals: the statements leave their order open, and SQLite, having
// grouped by sorting, hands them on last key first; so do the lists
// grouped in memory. (An index on (app_name, start_time) that serves the
// grouping gives them in key order instead: that shape is left out.)
TEST(StatementForms, EqualTotalsComeAsSQLiteSortsThem) {
  std::string rows;
  const char* apps[] = {"b", "a", "d", "c", "e"};
  const char* devices[] = {"d2", "d1", "d3", "d1", "d2"};
  for (int i = 0; i < 5; ++i) {
    const std::string seconds = i == 4 ? "20.0" : "10.0";
    rows += std::string("INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash, "
                        "device_id) VALUES ('") + apps[i] + "', " + seconds + ", '2024-05-03T1" + std::to_string(i) +
            ":00:00', '" + (i % 2 ? "web_usage" : "app_usage") + "', 'h" + std::to_string(i % 3) + "', '" +
            devices[i] + "');";
  }
  for (const Shape& shape : {kShapes[0], kShapes[1]}) {
    DataFolder folder;
    testing::createShapedTable(folder.file("dazizezere.db"), shape, rows);
    auto db = testing::openForRound(folder, 0);
    for (const Form& form : forms()) {
      const std::string tool = form.tool;
      if (tool != "get_top_apps" && tool != "get_daily_app_breakdown" && tool != "get_devices" &&
          tool != "get_stream_types" && tool != "get_metadata_hash_breakdown") {
        continue;
      }
      std::string arguments = form.arguments;
      if (form.ranged) arguments.insert(arguments.size() - 1, std::string(arguments == "{}" ? "" : ", ") + "\"since\": \"all\"");
      const json::Value answer = testing::callTool(form.tool, arguments, *db);
      std::vector<db::SQLValue> bounds;
      if (form.ranged) {
        const json::Value& echoed = testing::at(answer, "range");
        bounds = {testing::at(echoed, "start").asString(), testing::at(echoed, "end").asString()};
      }
      const json::Value expected(db->query(withAliasedRule(withRule(form.reference)), bounds));
      EXPECT_EQ(json::write(testing::at(answer, form.key), {}), json::write(expected, {})) << tool << ", " << shape.name;
    }
  }
}

}  // namespace
}  // namespace velk::tools
