// Time distributions: when time is spent, by hour of day, calendar day and
// day of week, and the full picture of one app. Hours, days and weekdays come
// from SQLite's strftime/date on the stored local start_time (frame.h), and only those
// with at least one session are listed.
#include <algorithm>

#include "tools/fragments.h"
#include "tools/frame.h"
#include "tools/grouping.h"
#include "tools/handler_error.h"
#include "tools/handlers.h"
#include "tools/live.h"

namespace velk::tools {

namespace {

// The live session's part of each day added to per-day rows (`day` texts),
// kept in day order.
void addLiveDays(json::Table& rows, const LiveInRange& live, std::string_view dayColumn) {
  for (const auto& [day, seconds] : live.days) addSecondsToRow(rows, dayColumn, day, seconds);
  const size_t d = rows.columnIndex(dayColumn);
  if (d == json::Table::npos) return;
  std::vector<std::string> keys(rows.rowCount());
  for (size_t r = 0; r < keys.size(); ++r) keys[r] = std::string(rows.cell(r, d).text);
  rows.stableSortRows([&](size_t a, size_t b) { return keys[a] < keys[b]; });
}

// Totals per hour or per day of the range, optionally for one app: `bucket`
// is the bucket's select item ("<expression> AS <name>", `name` its
// column). Per day the session in progress counts on its days; per hour it
// is left out (noticed).
std::string bucketTotals(Arguments args, const Database& db, const char* defaultSince, std::string_view bucket,
                         const char* name, const char* key, bool perDay) {
  const TimeRange range = rangeArg(args, defaultSince);
  const auto app = appFilterArg(args, db);
  // The statement, and the same rows grouped in memory (grouping.h).
  const auto build = [&](std::string_view totals, bool grouped) {
    Sql sql("SELECT ");
    sql.add(bucket).add(totals).add("FROM usage\nWHERE start_time >= ? AND start_time < ?", {range.start, range.end});
    if (app) sql.add(" AND app_name = ?", {*app});
    sql.dedup(range);
    if (grouped) sql.add(" GROUP BY ").add(name).add(" ORDER BY ").add(name);
    return sql;
  };
  json::TablePtr rows = groupedTotals(
      db, build(",\n       SUM(duration_seconds) AS total_seconds,\n       COUNT(*) AS session_count\n", true),
      build(", duration_seconds\n", false), {name},
      {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}});
  if (!perDay) {
    noteLiveLeftOut(args, db, range);
  } else if (const auto live = liveInRange(db, range); live && (!app || *app == live->session.appName)) {
    addLiveDays(*rows, *live, "day");
  }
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
  return bucketTotals(args, db, nullptr, VELK_START_HOUR " AS hour", "hour", "hours", false);
}

std::string getDailyTrend(Arguments args, const Database& db) {
  return bucketTotals(args, db, "30d", VELK_START_DAY " AS day", "day", "days", true);
}

std::string getWeekdayBreakdown(Arguments args, const Database& db) {
  const TimeRange range = rangeArg(args, "30d");
  // Averaged over the days that weekday was used, not over its calendar
  // occurrences in the range.
  noteLiveLeftOut(args, db, range);
  const json::TablePtr weekdays =
      totalsPerObservedDay(db, range, VELK_START_WEEKDAY " AS weekday",
                           "\nGROUP BY weekday\nORDER BY weekday", "average_seconds");
  return serializeResult(
      Object{{"range", rangeValue(range)}, {"weekday_key", "0=Sunday..6=Saturday"}, {"weekdays", weekdays}});
}

std::string getAppDetail(Arguments args, const Database& db) {
  const std::optional<std::string> given = stringArg(args, "app_name");
  if (!given || given->empty()) throw HandlerError::missingArgument("app_name");
  const std::string name = resolveAppNoted(args, db, *given);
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
  // The days and the hours in one pass where that can be done in memory
  // (grouping.h): totals per day and hour, folded each way.
  const Sql perDayAndHour =
      Sql()
          .add("SELECT " VELK_START_DAY " AS day, " VELK_START_HOUR " AS hour, duration_seconds\n"
               "FROM usage\nWHERE app_name = ? AND start_time >= ? AND start_time < ?\n",
               {name, range.start, range.end})
          .dedup(range);
  json::TablePtr daily, hourly;
  if (auto grouped = totalsInMemoryWherePossible(
          db, perDayAndHour, {"day", "hour"},
          {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}})) {
    daily = foldByKey(**grouped, "day", {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}});
    hourly = foldByKey(**grouped, "hour", {{"total_seconds", Aggregate::sum}});
  } else {
    daily = ofApp("SELECT " VELK_START_DAY " AS day, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count",
                  "\nGROUP BY day ORDER BY day");
    hourly = ofApp("SELECT " VELK_START_HOUR " AS hour, SUM(duration_seconds) AS total_seconds",
                   "\nGROUP BY hour ORDER BY hour");
  }
  json::TablePtr longest =
      ofApp("SELECT duration_seconds, start_time, stream_type", "\nORDER BY duration_seconds DESC LIMIT 10");
  // The session in progress joins the app's total and its days; its hours
  // and its length are not known until it ends.
  if (const auto live = liveInRange(db, range); live && live->session.appName == name) {
    const size_t total = summary->columnIndex("total_seconds");
    const size_t count = summary->columnIndex("session_count");
    if (!summary->empty() && total != json::Table::npos) {
      summary->setReal(0, total, secondsOf(summary->cell(0, total)) + live->seconds);
      if (count != json::Table::npos && !(summary->cell(0, count).integer > 0)) summary->setInteger(0, count, 1);
    }
    addLiveDays(*daily, *live, "day");
    args.note("the session in progress (" + name + ", " + std::to_string(static_cast<int64_t>(live->seconds / 60)) +
              " min in this range) is counted in summary.total_seconds and daily_trend, not in "
              "hourly_distribution or longest_sessions");
  }

  return serializeResult(Object{{"app_name", name},
                                {"category", categoryOf(db, name)},
                                {"range", rangeValue(range)},
                                {"summary", firstRowOrEmpty(summary)},
                                {"daily_trend", daily},
                                {"hourly_distribution", hourly},
                                {"longest_sessions", longest}});
}

}  // namespace velk::tools
