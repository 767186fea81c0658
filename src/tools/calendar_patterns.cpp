// Calendar patterns: screen time laid out on weekdays, hours and days. SQLite
// does the grouping, ranking and ordering; only get_active_days computes in
// code, to list the calendar days that have no rows at all.
#include <algorithm>
#include <string>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/calendar.h"
#include "tools/fragments.h"
#include "tools/frame.h"
#include "tools/grouping.h"
#include "tools/handlers.h"
#include "tools/live.h"

namespace velk::tools {

namespace {

// The local calendar days from the day of the range start up to, not
// including, the day of the range end, that are not in `active` — or nothing
// when either bound's date part is not a date or the range spans more than
// 100,000 days.
std::optional<json::Array> zeroDays(const TimeRange& range, const std::unordered_set<std::string>& active) {
  const auto from = time::parseLocalDate(std::string_view(range.start).substr(0, 10));
  const auto to = time::parseLocalDate(std::string_view(range.end).substr(0, 10));
  if (!from || !to) return std::nullopt;
  const auto first = platform::startOfDay(*from);
  const auto stop = platform::startOfDay(*to);
  if (!first || !stop) return std::nullopt;
  // A range of centuries ("all" up to the year 9999) would list millions of
  // days: such a range counts as one that cannot be walked.
  constexpr double kMaxDays = 100000;
  if ((*stop - *first) / 86400000.0 > kMaxDays) return std::nullopt;

  json::Array days;
  const platform::DateFormatter dayText("yyyy-MM-dd");
  // Calendar days, not 24-hour steps: a day around a daylight-saving change
  // is 23 or 25 hours long.
  for (platform::Instant cursor = *first; cursor < *stop;) {
    std::string day = dayText.format(cursor);
    if (!active.count(day)) days.emplace_back(std::move(day));
    const auto next = platform::addUnits(cursor, platform::CalendarUnit::Day, 1);
    cursor = next && *next > cursor ? *next : *stop;
  }
  return days;
}

// Rows ordered by day, then by total_seconds, largest first.
void sortByDayThenTotal(json::Table& rows) {
  const size_t day = rows.columnIndex("day");
  const size_t total = rows.columnIndex("total_seconds");
  if (day == json::Table::npos || total == json::Table::npos) return;
  std::vector<std::string> days(rows.rowCount());
  std::vector<double> totals(rows.rowCount());
  for (size_t r = 0; r < days.size(); ++r) {
    days[r] = std::string(rows.cell(r, day).text);
    totals[r] = secondsOf(rows.cell(r, total));
  }
  rows.stableSortRows([&](size_t a, size_t b) { return days[a] != days[b] ? days[a] < days[b] : totals[a] > totals[b]; });
}

// The session in progress folded into the per-day top lists: its app gains
// its seconds of each day (joining with its recorded figure of that day when
// it was not listed), then each day is ranked again and cut to `top`.
void foldLiveIntoDailyTops(json::Table& rows, const db::Database& db, const TimeRange& range, const LiveInRange& live,
                           int64_t top) {
  const size_t app = rows.columnIndex("app_name");
  const size_t dayColumn = rows.columnIndex("day");
  const size_t rank = rows.columnIndex("rank");
  if (app == json::Table::npos || dayColumn == json::Table::npos || rank == json::Table::npos) return;
  for (const auto& [day, seconds] : live.days) {
    bool listed = false;
    for (size_t r = 0; r < rows.rowCount() && !listed; ++r) {
      listed = rows.cell(r, dayColumn).text == day && rows.cell(r, app).text == live.session.appName;
    }
    if (!listed) {
      Sql recorded = usageInRange("SELECT SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count\n", range);
      recorded.add(" AND app_name = ? AND date(start_time) = ?", {live.session.appName, day}).dedup(range);
      json::TablePtr past = recorded.run(db);
      const double pastSeconds = past->empty() ? 0.0 : secondsOf(past->cell(0, "total_seconds"));
      const json::Cell count = past->empty() ? json::Cell{} : past->cell(0, "session_count");
      rows.appendRow({Value(day), Value(live.session.appName), Value(pastSeconds),
                      Value(count.isInteger() && count.integer > 0 ? count.integer : int64_t{1}), Value(int64_t{0})});
    }
    addSecondsToRow(rows, "app_name", live.session.appName, seconds, "day", day);
  }
  sortByDayThenTotal(rows);
  // Rank again within each day and keep the first `top` of each.
  auto kept = std::make_shared<json::Table>(rows.columns());
  std::string previousDay;
  int64_t position = 0;
  for (size_t r = 0; r < rows.rowCount(); ++r) {
    const std::string day(rows.cell(r, dayColumn).text);
    position = day == previousDay ? position + 1 : 1;
    previousDay = day;
    if (position > top) continue;
    std::vector<Value> cells;
    for (size_t c = 0; c < rows.columnCount(); ++c) {
      cells.push_back(c == rank ? Value(position) : rows.cell(r, c).toValue());
    }
    kept->appendRow(cells);
  }
  rows.truncate(0);
  for (size_t r = 0; r < kept->rowCount(); ++r) {
    std::vector<Value> cells;
    for (size_t c = 0; c < kept->columnCount(); ++c) cells.push_back(kept->cell(r, c).toValue());
    rows.appendRow(cells);
  }
}

}  // namespace

std::string getHeatmap(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args, "30d");
  const std::optional<std::string> appName = appFilterArg(args, db);
  const std::optional<std::string> streamType = stringArg(args, "stream_type");

  // The statement, and the same rows grouped in memory (grouping.h).
  const auto build = [&](std::string_view totals, bool grouped) {
    Sql sql("SELECT " VELK_START_WEEKDAY " AS weekday,\n       " VELK_START_HOUR " AS hour");
    sql.add(totals).add("FROM usage\nWHERE start_time >= ? AND start_time < ?", {range.start, range.end});
    if (appName) sql.add(" AND app_name = ?", {*appName});
    if (streamType) sql.add(" AND stream_type = ?", {*streamType});
    sql.dedup(range);
    if (grouped) sql.add(" GROUP BY weekday, hour ORDER BY weekday, hour");
    return sql;
  };
  json::TablePtr cells = groupedTotals(
      db, build(",\n       SUM(duration_seconds) AS total_seconds,\n       COUNT(*) AS session_count\n", true),
      build(", duration_seconds\n", false), {"weekday", "hour"},
      {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}});
  noteLiveLeftOut(args, db, range);
  return serializeWithRange(range, {{"weekday_key", Value("0=Sunday..6=Saturday")}, {"cells", Value(cells)}});
}

std::string getDailyAppBreakdown(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args);
  const int64_t topPerDay = limitArg(args, "top_per_day", 5, 50);

  Sql sql(
      "WITH ranked AS (\n"
      "  SELECT " VELK_START_DAY " AS day, app_name,\n"
      "         SUM(duration_seconds) AS total_seconds,\n"
      "         COUNT(*) AS session_count,\n"
      "         ROW_NUMBER() OVER (\n"
      "           PARTITION BY " VELK_START_DAY "\n"
      "           ORDER BY SUM(duration_seconds) DESC\n"
      "         ) AS rank\n"
      "  FROM usage\n");
  sql.add("  WHERE start_time >= ? AND start_time < ?\n  ", {range.start, range.end})
      .dedup(range)
      .add(
          "\n  GROUP BY day, app_name\n"
          ")\n"
          "SELECT day, app_name, total_seconds, session_count, rank\n"
          "FROM ranked\n"
          "WHERE rank <= ?\n"
          "ORDER BY day, rank",
          {topPerDay});
  // In memory where it can be (grouping.h): each day's apps by total,
  // largest first.
  Sql perRow = usageInRange("SELECT " VELK_START_DAY " AS day, app_name, duration_seconds\n", range);
  perRow.dedup(range);
  json::TablePtr rows;
  if (auto perApp = totalsInMemoryWherePossible(db, perRow, {"day", "app_name"},
                                                {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}})) {
    rows = topPerFirstKey(**perApp, static_cast<size_t>(topPerDay), "rank");
  } else {
    rows = sql.run(db);
  }
  if (const auto live = liveInRange(db, range)) foldLiveIntoDailyTops(*rows, db, range, *live, topPerDay);
  return serializeWithRange(range, {{"top_per_day", Value(topPerDay)}, {"rows", Value(rows)}});
}

namespace {

// get_category_trend's rows grouped in memory (grouping.h), where that
// gives what its statement gives: totals per day and app, each joined to
// its mapping rows (LEFT JOIN: none gives a NULL category), summed per day
// and category, ordered by day, then total, largest first, equal totals
// last category first (as SQLite's sorter leaves them). Only where the
// mapping holds text names and text or NULL categories, both compared as
// bytes (the join compares names under usage's BINARY, the grouping
// categories under the mapping's own collation). Nothing otherwise.
std::optional<json::TablePtr> categoryTrendInMemory(const db::Database& db, const TimeRange& range) {
  if (!db.comparesAsBytes("app_category_map", "category", "cat")) return std::nullopt;
  const json::TablePtr odd = db.query(
      "SELECT 1 FROM cat.app_category_map WHERE typeof(app_name) != 'text' OR typeof(category) NOT IN ('text', 'null') "
      "LIMIT 1");
  if (!odd->empty()) return std::nullopt;
  Sql perRow = usageInRange("SELECT " VELK_START_DAY " AS day, app_name, duration_seconds\n", range);
  perRow.dedup(range);
  const auto perApp = totalsInMemoryWherePossible(db, perRow, {"day", "app_name"},
                                                  {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}});
  if (!perApp) return std::nullopt;

  std::unordered_map<std::string, std::vector<std::optional<std::string>>> categories;
  const json::TablePtr map = db.query("SELECT app_name, category FROM cat.app_category_map");
  for (size_t r = 0; r < map->rowCount(); ++r) {
    const json::Cell category = map->cell(r, 1);
    categories[std::string(map->cell(r, 0).text)].push_back(
        category.isText() ? std::optional<std::string>(category.text) : std::nullopt);
  }
  // (day, category) -> rows of the same shape as the statement's groups, in
  // key order (NULL first), then summed with foldBySecondKey's rule.
  using Key = std::pair<std::optional<std::string>, std::optional<std::string>>;
  std::map<Key, std::vector<size_t>> groups;
  const std::vector<std::optional<std::string>> unmapped = {std::nullopt};
  for (size_t r = 0; r < (*perApp)->rowCount(); ++r) {
    const json::Cell day = (*perApp)->cell(r, 0);
    const json::Cell app = (*perApp)->cell(r, 1);
    const auto found = app.isText() ? categories.find(std::string(app.text)) : categories.end();
    for (const auto& category : found == categories.end() ? unmapped : found->second) {
      groups[{day.isText() ? std::optional<std::string>(day.text) : std::nullopt, category}].push_back(r);
    }
  }
  auto keyed = std::make_shared<json::Table>(std::vector<std::string>{"group", "category", "total_seconds", "session_count"});
  int64_t index = 0;
  for (const auto& [key, rows] : groups) {
    for (size_t r : rows) {
      keyed->appendInteger(index);
      if (key.second) keyed->appendText(*key.second);
      else keyed->appendText("Uncategorized");
      for (size_t c = 2; c < 4; ++c) appendCell(*keyed, (*perApp)->cell(r, c));
    }
    ++index;
  }
  json::TablePtr summed = foldBySecondKey(
      *keyed, {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}}, "");
  // Back from group numbers to (day, category).
  auto rows = std::make_shared<json::Table>(std::vector<std::string>{"day", "category", "total_seconds", "session_count"});
  size_t g = 0;
  for (const auto& [key, members] : groups) {
    if (key.first) rows->appendText(*key.first);
    else rows->appendNull();
    rows->appendText(key.second ? *key.second : std::string("Uncategorized"));
    for (size_t c = 1; c < 3; ++c) appendCell(*rows, summed->cell(g, c));
    ++g;
  }
  // ORDER BY day, total_seconds DESC.
  std::vector<std::optional<std::string>> days;
  std::vector<double> totals;
  for (const auto& [key, members] : groups) days.push_back(key.first);
  for (size_t r = 0; r < rows->rowCount(); ++r) {
    const json::Cell c = rows->cell(r, 2);
    totals.push_back(c.isReal() ? c.real : c.isInteger() ? static_cast<double>(c.integer) : -HUGE_VAL);
  }
  rows->stableSortRows([&](size_t a, size_t b) {
    if (days[a] != days[b]) return days[a] < days[b];
    return totals[a] != totals[b] ? totals[a] > totals[b] : a > b;
  });
  return rows;
}

}  // namespace

std::string getCategoryTrend(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args, "30d");
  if (!db.hasCategoryTable()) {
    return serializeWithRange(range, {{"rows", Value(json::Array{})}, {"note", Value("No category mappings database found.")}});
  }
  // GROUP BY category names m.category (a column wins over the alias), so a
  // mapping literally called "Uncategorized" stays apart from unmapped apps.
  Sql sql;
  if (db.comparesAsBytes("usage", "app_name")) {
    // Totals per day and app first, then the mapping looked up once per
    // group instead of once per session. Where names compare as bytes, the
    // rows of one group carry the very same name, so the group joins the
    // mapping rows each of its sessions would (with another collation or no
    // affinity, equal names can join differently: there the sessions join
    // one by one, below).
    sql.add(
           "WITH per_app AS (\n"
           "  SELECT " VELK_START_DAY " AS day, app_name,\n"
           "         SUM(duration_seconds) AS total_seconds,\n"
           "         COUNT(*) AS session_count\n"
           "  FROM usage\n"
           "  WHERE start_time >= ? AND start_time < ?\n",
           {range.start, range.end})
        .dedup(range)
        .add(
            "\n  GROUP BY day, app_name\n"
            ")\n"
            "SELECT p.day AS day,\n"
            "       COALESCE(m.category, 'Uncategorized') AS category,\n"
            "       SUM(p.total_seconds) AS total_seconds,\n"
            "       SUM(p.session_count) AS session_count\n"
            "FROM per_app p\n"
            "LEFT JOIN cat.app_category_map m ON p.app_name = m.app_name\n"
            "GROUP BY day, category\nORDER BY day, total_seconds DESC");
  } else {
    sql.add(
           "SELECT date(u.start_time) AS day,\n"
           "       COALESCE(m.category, 'Uncategorized') AS category,\n"
           "       SUM(u.duration_seconds) AS total_seconds,\n"
           "       COUNT(*) AS session_count\n"
           "FROM usage u\n"
           "LEFT JOIN cat.app_category_map m ON u.app_name = m.app_name\n"
           "WHERE u.start_time >= ? AND u.start_time < ?\n",
           {range.start, range.end})
        .dedup(range, "u")
        .add("\nGROUP BY day, category\nORDER BY day, total_seconds DESC");
  }
  auto inMemory = categoryTrendInMemory(db, range);
  json::TablePtr rows = inMemory ? *inMemory : sql.run(db);
  if (const auto live = liveInRange(db, range)) {
    const std::string category = liveCategory(db, live->session.appName);
    for (const auto& [day, seconds] : live->days) addSecondsToRow(*rows, "category", category, seconds, "day", day);
    sortByDayThenTotal(*rows);
  }
  return serializeWithRange(range, {{"rows", Value(rows)}});
}

std::string getFirstLastUse(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args, "30d");
  const std::string streamType = stringArg(args, "stream_type").value_or("app_usage");

  Sql sql = usageInRange(
      "SELECT " VELK_START_DAY " AS day,\n"
      "       MIN(start_time) AS first_session,\n"
      "       MAX(start_time) AS last_session,\n"
      "       SUM(duration_seconds) AS total_seconds,\n"
      "       COUNT(*) AS session_count\n",
      range);
  sql.add(" AND stream_type = ?\n", {streamType}).dedup(range).add("\nGROUP BY day\nORDER BY day");
  Sql perRow = usageInRange("SELECT " VELK_START_DAY " AS day, start_time, start_time, duration_seconds\n", range);
  perRow.add(" AND stream_type = ?\n", {streamType}).dedup(range);
  json::TablePtr days = groupedTotals(db, sql, perRow, {"day"},
                                      {{"first_session", Aggregate::min},
                                       {"last_session", Aggregate::max},
                                       {"total_seconds", Aggregate::sum},
                                       {"session_count", Aggregate::count}});
  // Each day's total counts the session in progress like every total (the
  // report stacks these per stream under the daily trend); its first and
  // last session starts are recorded ones, unless the day has no other.
  const auto live = liveInRange(db, range);
  if (live && live->session.streamType == streamType) {
    for (const auto& [day, seconds] : live->days) {
      const size_t before = days->rowCount();
      addSecondsToRow(*days, "day", day, seconds);
      if (days->rowCount() == before) continue;
      const std::string began = std::max(range.start, std::max(day + "T00:00:00", time::formatTimestamp(
          platform::instantFromUnixSeconds(live->session.startTimestamp))));
      for (const char* column : {"first_session", "last_session"}) {
        const size_t c = days->columnIndex(column);
        if (c != json::Table::npos) days->setText(before, c, began);
      }
    }
    sortByDayThenTotal(*days);
  }
  return serializeWithRange(range, {{"stream_type", Value(streamType)}, {"days", Value(days)}});
}

std::string getActiveDays(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args, "30d");

  Sql sql = usageInRange(
      "SELECT " VELK_START_DAY " AS day,\n"
      "       SUM(duration_seconds) AS total_seconds,\n"
      "       COUNT(*) AS session_count\n",
      range);
  sql.add("\n").dedup(range).add("\nGROUP BY day\nHAVING total_seconds > 0\nORDER BY day");
  Sql perRow = usageInRange("SELECT " VELK_START_DAY " AS day, duration_seconds\n", range);
  perRow.dedup(range);
  json::TablePtr activeDays;
  if (auto perDay = totalsInMemoryWherePossible(db, perRow, {"day"},
                                                {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}})) {
    // HAVING total_seconds > 0: a NULL total is not above 0.
    activeDays = std::make_shared<json::Table>((*perDay)->columns());
    for (size_t r = 0; r < (*perDay)->rowCount(); ++r) {
      const json::Cell total = (*perDay)->cell(r, 1);
      if (!(total.isReal() ? total.real > 0 : total.isInteger() && total.integer > 0)) continue;
      for (size_t c = 0; c < 3; ++c) appendCell(*activeDays, (*perDay)->cell(r, c));
    }
  } else {
    activeDays = sql.run(db);
  }

  std::unordered_set<std::string> active;
  for (size_t r = 0; r < activeDays->rowCount(); ++r) {
    const json::Cell day = activeDays->cell(r, "day");
    if (day.isText()) active.emplace(day.text);
  }

  Object result{{"active_day_count", Value(static_cast<int64_t>(activeDays->rowCount()))},
                {"active_days", Value(std::move(activeDays))}};
  if (auto zero = zeroDays(range, active)) {
    result.emplace("zero_day_count", Value(static_cast<int64_t>(zero->size())));
    result.emplace("zero_days", Value(std::move(*zero)));
  }
  return serializeWithRange(range, std::move(result));
}

std::string getUsageStreaks(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args, "all");
  const int64_t limit = limitArg(args, "limit", 10, 100);

  // Gaps and islands: consecutive days share julianday(day) minus their
  // position, so each such value is one streak. A row the duplicate rule
  // drops has a kept twin in the range with the same start_time, so the same
  // day: when twins share their keys the days are the same without the
  // condition, and the statement reads no more than the start_time index.
  Sql sql(
      "WITH days AS (\n"
      "  SELECT DISTINCT " VELK_START_DAY " AS day\n"
      "  FROM usage\n");
  sql.add("  WHERE start_time >= ? AND start_time < ?\n  ", {range.start, range.end});
  if (!twinsShareTheirKeys(db)) sql.dedup(range);
  sql.add(
      "\n),\n"
      "numbered AS (\n"
      "  SELECT day,\n"
      "         julianday(day) - ROW_NUMBER() OVER (ORDER BY day) AS grp\n"
      "  FROM days\n"
      ")\n"
      "SELECT MIN(day) AS start_day,\n"
      "       MAX(day) AS end_day,\n"
      "       COUNT(*) AS length\n"
      "FROM numbered\n"
      "GROUP BY grp\n"
      "ORDER BY length DESC, start_day DESC\n"
      "LIMIT ?",
      {limit});
  return serializeWithRange(range, {{"streaks", Value(sql.run(db))}});
}

}  // namespace velk::tools
