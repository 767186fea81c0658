// Day-shape tools: how use spreads over the day and the week, short
// "pickup" sessions, and the average day. Hours and weekdays come from
// SQLite's strftime on the stored local start_time (frame.h).
#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "tools/fragments.h"
#include "tools/frame.h"
#include "tools/grouping.h"
#include "tools/handlers.h"
#include "tools/live.h"

namespace velk::tools {

std::string getTimeOfDaySplit(Arguments args, const Database& db) {
  const TimeRange range = rangeArg(args);
  // Per hour first: the period is then worked out for 24 rows, not for
  // every session (a NULL hour falls to the last period, as it does per
  // row).
  Sql plain;
  plain
      .add(
          "WITH hours AS (\n"
          "  SELECT " VELK_START_HOUR " AS hour,\n"
          "         SUM(duration_seconds) AS total_seconds,\n"
          "         COUNT(*) AS session_count\n"
          "  FROM usage\n"
          "  WHERE start_time >= ? AND start_time < ?\n",
          {range.start, range.end})
      .dedup(range)
      .add(
          "\n  GROUP BY hour\n"
          ")\n"
          "SELECT\n"
          "  CASE\n"
          "    WHEN hour < 6 THEN 'night'\n"
          "    WHEN hour < 12 THEN 'morning'\n"
          "    WHEN hour < 17 THEN 'afternoon'\n"
          "    WHEN hour < 21 THEN 'evening'\n"
          "    ELSE 'late_night'\n"
          "  END AS period,\n"
          "  SUM(total_seconds) AS total_seconds,\n"
          "  SUM(session_count) AS session_count\n"
          "FROM hours\n"
          "GROUP BY period");
  // In memory where it can be (grouping.h), the period read per row.
  Sql perRow = usageInRange(
      "SELECT CASE\n"
      "         WHEN " VELK_START_HOUR " < 6 THEN 'night'\n"
      "         WHEN " VELK_START_HOUR " < 12 THEN 'morning'\n"
      "         WHEN " VELK_START_HOUR " < 17 THEN 'afternoon'\n"
      "         WHEN " VELK_START_HOUR " < 21 THEN 'evening'\n"
      "         ELSE 'late_night'\n"
      "       END AS period, duration_seconds\n",
      range);
  perRow.dedup(range);
  json::TablePtr periods = groupedTotals(db, plain, perRow, {"period"},
                                         {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}});
  sortByFixedOrder(*periods, {"night", "morning", "afternoon", "evening", "late_night"}, "period");
  const Object periodRanges{{"night", "00:00-05:59"},
                            {"morning", "06:00-11:59"},
                            {"afternoon", "12:00-16:59"},
                            {"evening", "17:00-20:59"},
                            {"late_night", "21:00-23:59"}};
  noteLiveLeftOut(args, db, range);
  return serializeResult(Object{{"range", rangeValue(range)}, {"period_ranges", periodRanges}, {"periods", periods}});
}

std::string getWeekendVsWeekday(Arguments args, const Database& db) {
  const TimeRange range = rangeArg(args, "30d");
  const json::TablePtr groups = totalsPerObservedDay(db, range,
                                                     "CASE WHEN " VELK_START_WEEKDAY " IN (0, 6)\n"
                                                     "       THEN 'weekend' ELSE 'weekday' END AS kind",
                                                     "\nGROUP BY kind", "average_seconds_per_day");
  noteLiveLeftOut(args, db, range);
  return serializeResult(Object{{"range", rangeValue(range)}, {"groups", groups}});
}

std::string getPickupCount(Arguments args, const Database& db) {
  const TimeRange range = rangeArg(args);
  const double threshold = doubleArg(args, "threshold_seconds", 10);
  // Pickups are app sessions strictly shorter than the threshold; web and
  // media sessions never count.
  const auto pickups = [&](std::string_view select, std::string_view tail) {
    return Sql()
        .add(select)
        .add(
            "\nFROM usage\n"
            "WHERE start_time >= ? AND start_time < ?\n"
            "  AND duration_seconds < ?\n"
            "  AND stream_type = 'app_usage'\n",
            {range.start, range.end, threshold})
        .dedup(range)
        .add(tail)
        .run(db);
  };
  json::TablePtr summary = pickups(
      "SELECT COUNT(*) AS pickup_count,\n"
      "       AVG(duration_seconds) AS avg_pickup_seconds,\n"
      "       SUM(duration_seconds) AS total_pickup_seconds",
      "");
  json::TablePtr byDay =
      pickups("SELECT " VELK_START_DAY " AS day, COUNT(*) AS pickup_count", "\nGROUP BY day\nORDER BY day");
  noteLiveLeftOut(args, db, range);
  return serializeResult(Object{{"range", rangeValue(range)},
                                {"threshold_seconds", threshold},
                                {"summary", firstRowOrEmpty(summary)},
                                {"by_day", byDay}});
}

std::string getTypicalDay(Arguments args, const Database& db) {
  const TimeRange range = rangeArg(args, "30d");
  const std::optional<std::string> name = appFilterArg(args, db);
  // Both statements share the range, the optional app filter and the dedup pair.
  const auto matching = [&](std::string_view head, std::string_view beforeDedup, std::string_view tail) {
    Sql sql;
    sql.add(head, {range.start, range.end});
    if (name) sql.add(" AND app_name = ?", {*name});
    return sql.add(beforeDedup).dedup(range).add(tail).run(db);
  };
  // In memory where it can be (grouping.h): totals per hour and day in one
  // pass give both the hours and the days.
  Sql perRow = usageInRange("SELECT " VELK_START_HOUR " AS hour, " VELK_START_DAY " AS day, duration_seconds\n", range);
  if (name) perRow.add(" AND app_name = ?", {*name});
  perRow.dedup(range);
  const std::vector<Total> totals = {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}};
  double days = 1;
  json::TablePtr hours;
  if (auto perHourAndDay = totalsInMemoryWherePossible(db, perRow, {"hour", "day"}, totals)) {
    std::unordered_set<std::string_view> distinctDays;
    for (size_t r = 0; r < (*perHourAndDay)->rowCount(); ++r) {
      const json::Cell day = (*perHourAndDay)->cell(r, 1);
      if (day.isText()) distinctDays.insert(day.text);
    }
    days = distinctDays.size() > 1 ? static_cast<double>(distinctDays.size()) : 1.0;
    hours = foldBySecondKey(**perHourAndDay, totals, "");
  } else {
    // The divisor counts the days with any matching session, not the
    // calendar days of the range.
    json::TablePtr dayCount = matching(
        "SELECT COUNT(DISTINCT " VELK_START_DAY ") AS n FROM usage WHERE start_time >= ? AND start_time < ?", "", "");
    days = dayCount->empty() ? 1.0 : dayDivisor(dayCount->cell(0, "n"));
    hours = matching(
        "SELECT " VELK_START_HOUR " AS hour,\n"
        "       SUM(duration_seconds) AS total_seconds,\n"
        "       COUNT(*) AS session_count\n"
        "FROM usage\n"
        "WHERE start_time >= ? AND start_time < ?",
        "\n", "\nGROUP BY hour\nORDER BY hour");
  }
  addAverage(*hours, "average_seconds", [&](size_t) { return days; });
  noteLiveLeftOut(args, db, range);
  return serializeResult(Object{{"range", rangeValue(range)},
                                {"app_name", optionalText(name)},
                                {"days_observed", static_cast<int64_t>(days)},
                                {"hours", hours}});
}

}  // namespace velk::tools
