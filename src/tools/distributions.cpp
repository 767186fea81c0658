// Time distributions: when time is spent, by hour of day, calendar day and
// day of week, and the full picture of one app. Hours, days and weekdays come
// from SQLite's strftime/date on the stored local start_time, and only those
// with at least one session are listed.
#include <algorithm>

#include "tools/fragments.h"
#include "tools/frame.h"
#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

namespace {

// Totals per hour or per day of the range, optionally for one app. `head`
// ends with the range condition, `tail` groups and orders.
std::string bucketTotals(Arguments args, const Database& db, const char* defaultSince, std::string_view head,
                         std::string_view tail, const char* key) {
  const TimeRange range = rangeArg(args, defaultSince);
  Sql sql;
  sql.add(head, {range.start, range.end});
  if (const auto app = appFilterArg(args, db)) sql.add(" AND app_name = ?", {*app});
  json::TablePtr rows = sql.dedup(range).add(tail).run(db);
  return serializeResult(Object{{"range", rangeValue(range)}, {key, rows}});
}

std::string categoryOf(const Database& db, const std::string& app) {
  if (!db.hasCategoryTable()) return "Uncategorized";
  json::TablePtr rows = db.query("SELECT category FROM cat.app_category_map WHERE app_name = ?", {app});
  if (!rows->empty() && rows->cell(0, 0).isText()) return std::string(rows->cell(0, 0).text);
  return "Uncategorized";
}

}  // namespace

std::string getHourlyDistribution(Arguments args, const Database& db) {
  return bucketTotals(args, db, nullptr,
                      "SELECT CAST(strftime('%H', start_time) AS INTEGER) AS hour,\n"
                      "       SUM(duration_seconds) AS total_seconds,\n"
                      "       COUNT(*) AS session_count\n"
                      "FROM usage\n"
                      "WHERE start_time >= ? AND start_time < ?",
                      " GROUP BY hour ORDER BY hour", "hours");
}

std::string getDailyTrend(Arguments args, const Database& db) {
  return bucketTotals(args, db, "30d",
                      "SELECT date(start_time) AS day,\n"
                      "       SUM(duration_seconds) AS total_seconds,\n"
                      "       COUNT(*) AS session_count\n"
                      "FROM usage\n"
                      "WHERE start_time >= ? AND start_time < ?",
                      " GROUP BY day ORDER BY day", "days");
}

std::string getWeekdayBreakdown(Arguments args, const Database& db) {
  const TimeRange range = rangeArg(args, "30d");
  // Averaged over the days that weekday was used, not over its calendar
  // occurrences in the range.
  const json::TablePtr weekdays =
      totalsPerObservedDay(db, range, "CAST(strftime('%w', start_time) AS INTEGER) AS weekday",
                           "\nGROUP BY weekday\nORDER BY weekday", "average_seconds");
  return serializeResult(
      Object{{"range", rangeValue(range)}, {"weekday_key", "0=Sunday..6=Saturday"}, {"weekdays", weekdays}});
}

std::string getAppDetail(Arguments args, const Database& db) {
  const std::optional<std::string> given = stringArg(args, "app_name");
  if (!given || given->empty()) throw HandlerError::missingArgument("app_name");
  const std::string name = resolveAppNameOrGiven(db, *given);
  const TimeRange range = rangeArg(args, "30d");

  // Every statement reads the one app's rows in the range.
  const auto ofApp = [&](std::string_view select, std::string_view tail) {
    return Sql()
        .add(select)
        .add("\nFROM usage\nWHERE app_name = ? AND start_time >= ? AND start_time < ?\n",
             {name, range.start, range.end})
        .dedup(range)
        .add(tail)
        .run(db);
  };
  // Without GROUP BY the summary always has its one row, so an app without
  // sessions shows a count of 0 rather than being reported missing.
  json::TablePtr summary = ofApp(
      "SELECT SUM(duration_seconds) AS total_seconds,\n"
      "       COUNT(*) AS session_count,\n"
      "       MIN(start_time) AS first_seen,\n"
      "       MAX(start_time) AS last_seen,\n"
      "       MAX(duration_seconds) AS longest_session",
      "");
  json::TablePtr daily =
      ofApp("SELECT date(start_time) AS day, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count",
            "\nGROUP BY day ORDER BY day");
  json::TablePtr hourly =
      ofApp("SELECT CAST(strftime('%H', start_time) AS INTEGER) AS hour, SUM(duration_seconds) AS total_seconds",
            "\nGROUP BY hour ORDER BY hour");
  json::TablePtr longest =
      ofApp("SELECT duration_seconds, start_time, stream_type", "\nORDER BY duration_seconds DESC LIMIT 10");

  return serializeResult(Object{{"app_name", name},
                                {"category", categoryOf(db, name)},
                                {"range", rangeValue(range)},
                                {"summary", firstRowOrEmpty(summary)},
                                {"daily_trend", daily},
                                {"hourly_distribution", hourly},
                                {"longest_sessions", longest}});
}

}  // namespace velk::tools
