// Totals and top lists: how much time went where in a range, per stream type,
// app, category or site, and the session rows themselves. The totals fold in
// the session still in progress (live.h) so that "today" includes the app in
// use right now; the session rows leave it out.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/fragments.h"
#include "tools/frame.h"
#include "tools/grouping.h"
#include "tools/handlers.h"
#include "tools/live.h"

namespace velk::tools {

namespace {

constexpr std::string_view kStreamTotals =
    "SELECT stream_type, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count\n"
    "FROM usage\n"
    "WHERE start_time >= ? AND start_time < ?\n";

constexpr std::string_view kAppTotals =
    "SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count\n"
    "FROM usage\n"
    "WHERE start_time >= ? AND start_time < ?";

// Per-stream totals of the range; `tail` follows the grouping.
json::TablePtr streamTotals(const Database& db, const TimeRange& range, std::string_view tail) {
  return Sql().add(kStreamTotals, {range.start, range.end}).dedup(range).add("\nGROUP BY stream_type").add(tail).run(db);
}

double sumOfSeconds(const json::Table& rows) {
  const size_t column = rows.columnIndex("total_seconds");
  double total = 0;
  for (size_t r = 0; column != json::Table::npos && r < rows.rowCount(); ++r) total += secondsOf(rows.cell(r, column));
  return total;
}

// The session in progress inside the range; the clock is read once so that
// a total and the rows it sums agree exactly.
struct Live {
  LiveSession session;
  double seconds;
};

std::optional<Live> liveIn(const Database& db, const TimeRange& range) {
  auto live = liveInRange(db, range);
  if (!live) return std::nullopt;
  return Live{std::move(live->session), live->seconds};
}

// The live app's recorded total and count in the range, under the same
// stream filter as the list it joins.
json::TablePtr recordedApp(const Database& db, const TimeRange& range, const std::string& app,
                           const std::optional<std::string>& stream) {
  Sql sql;
  sql.add(kAppTotals, {range.start, range.end}).add(" AND app_name = ?", {app});
  if (stream) sql.add(" AND stream_type = ?", {*stream});
  return sql.dedup(range).add(" GROUP BY app_name").run(db);
}

}  // namespace

std::string getRangeTotals(Arguments args, const Database& db) {
  const TimeRange range = rangeArg(args);
  json::TablePtr streams = streamTotals(db, range, "\nORDER BY total_seconds DESC");
  double total = sumOfSeconds(*streams);
  if (const auto live = liveIn(db, range)) {
    addLiveSessionToStreams(*streams, live->session.streamType, live->seconds);
    total += live->seconds;
  }
  return serializeResult(Object{{"range", rangeValue(range)}, {"total_seconds", total}, {"by_stream", streams}});
}

std::string getToday(Arguments args, const Database& db) {
  const int64_t limit = limitArg(args, "limit", 20, 500);
  // Always today, whatever since/until say.
  const TimeRange range = time::resolveRange(std::string("today"), std::nullopt);
  json::TablePtr streams = streamTotals(db, range, "");
  json::TablePtr apps = Sql()
                            .add(kAppTotals, {range.start, range.end})
                            .add("\n")
                            .dedup(range)
                            .add("\nGROUP BY app_name\nORDER BY total_seconds DESC\nLIMIT ?", {limit})
                            .run(db);
  double total = sumOfSeconds(*streams);
  if (const auto live = liveIn(db, range)) {
    addLiveSessionToStreams(*streams, live->session.streamType, live->seconds);
    addLiveSessionToApps(*apps, live->session.appName, live->seconds,
                         [&] { return recordedApp(db, range, live->session.appName, std::nullopt); },
                         static_cast<size_t>(limit));
    total += live->seconds;
  }
  return serializeResult(
      Object{{"date", Value(range.start)}, {"total_seconds", total}, {"by_stream", streams}, {"top_apps", apps}});
}

std::string getTopApps(Arguments args, const Database& db) {
  const TimeRange range = rangeArg(args);
  const int64_t limit = limitArg(args, "limit", 25, 500);
  const std::optional<std::string> stream = stringArg(args, "stream_type");
  Sql sql;
  sql.add(kAppTotals, {range.start, range.end});
  if (stream) sql.add(" AND stream_type = ?", {*stream});
  sql.dedup(range).add(" GROUP BY app_name ORDER BY total_seconds DESC LIMIT ?", {limit});
  // In memory where it can be (grouping.h), but not where an index leads
  // with app_name: the statement may group along it, and equal totals then
  // come in another order.
  Sql perRow = usageInRange("SELECT app_name, duration_seconds\n", range);
  if (stream) perRow.add(" AND stream_type = ?", {*stream});
  perRow.dedup(range);
  json::TablePtr apps;
  std::optional<json::TablePtr> perApp;
  if (!appNameIndexed(db)) {
    perApp = totalsInMemoryWherePossible(db, perRow, {"app_name"},
                                         {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}});
  }
  if (perApp) {
    apps = *perApp;
    orderByTotal(*apps, static_cast<size_t>(limit));
  } else {
    apps = sql.run(db);
  }
  // Only app sessions belong in an app list, with or without a filter.
  if (!stream || *stream == "app_usage") {
    const auto live = liveIn(db, range);
    if (live && live->session.streamType == "app_usage") {
      addLiveSessionToApps(*apps, live->session.appName, live->seconds,
                           [&] { return recordedApp(db, range, live->session.appName, stream); },
                           static_cast<size_t>(limit));
    }
  }
  return serializeResult(Object{{"range", rangeValue(range)}, {"stream_type", optionalText(stream)}, {"apps", apps}});
}

std::string getTopCategories(Arguments args, const Database& db) {
  const TimeRange range = rangeArg(args);
  const int64_t limit = limitArg(args, "limit", 20, 500);
  if (!db.hasCategoryTable()) {
    return serializeResult(Object{{"range", rangeValue(range)},
                                  {"categories", json::Array{}},
                                  {"note", "No category mappings database found."}});
  }
  // GROUP BY category names m.category (a column wins over the alias), so a
  // mapping literally called "Uncategorized" stays apart from unmapped apps.
  Sql sql;
  if (db.comparesAsBytes("usage", "app_name")) {
    // Totals per app first, then the mapping looked up once per app instead
    // of once per session; each app row is one distinct name. Only where
    // names compare as bytes: with another collation or no affinity, equal
    // names can join the mapping differently (as in get_category_trend).
    sql.add(
           "WITH per_app AS (\n"
           "  SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count\n"
           "  FROM usage\n"
           "  WHERE start_time >= ? AND start_time < ?\n",
           {range.start, range.end})
        .dedup(range)
        .add(
            "\n  GROUP BY app_name\n"
            ")\n"
            "SELECT COALESCE(m.category, 'Uncategorized') AS category,\n"
            "       SUM(p.total_seconds) AS total_seconds,\n"
            "       SUM(p.session_count) AS session_count,\n"
            "       COUNT(DISTINCT p.app_name) AS app_count\n"
            "FROM per_app p\n"
            "LEFT JOIN cat.app_category_map m ON p.app_name = m.app_name\n"
            "GROUP BY category\nORDER BY total_seconds DESC\nLIMIT ?",
            {limit});
  } else {
    sql.add(
           "SELECT COALESCE(m.category, 'Uncategorized') AS category,\n"
           "       SUM(u.duration_seconds) AS total_seconds,\n"
           "       COUNT(*) AS session_count,\n"
           "       COUNT(DISTINCT u.app_name) AS app_count\n"
           "FROM usage u\n"
           "LEFT JOIN cat.app_category_map m ON u.app_name = m.app_name\n"
           "WHERE u.start_time >= ? AND u.start_time < ?\n",
           {range.start, range.end})
        .dedup(range, "u")
        .add("\nGROUP BY category\nORDER BY total_seconds DESC\nLIMIT ?", {limit});
  }
  json::TablePtr categories = sql.run(db);
  if (const auto live = liveIn(db, range)) {
    addSecondsToRow(*categories, "category", liveCategory(db, live->session.appName), live->seconds);
    sortByTotalSeconds(*categories);
    if (categories->rowCount() > static_cast<size_t>(limit)) categories->truncate(static_cast<size_t>(limit));
  }
  return serializeResult(Object{{"range", rangeValue(range)}, {"categories", categories}});
}

namespace {

// The start time of the n-th newest of the candidates (`select` is
// "SELECT start_time FROM ..." of them), or nothing when there are fewer
// than n, found in one read where start times compare as the bytes read.
std::optional<std::string> nthNewestStart(const Database& db, const Sql& select, int64_t n) {
  // The times read, in a buffer cut back to the newest n whenever it fills;
  // past the first cut a time not after the n-th newest so far cannot move
  // the answer and is passed over. The strings keep their buffers for reuse.
  const auto keep = static_cast<size_t>(n);
  std::vector<std::string> times(std::max<size_t>(4 * keep, 4096));
  size_t used = 0;
  std::optional<std::string> floor;
  const auto cut = [&] {
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(keep - 1),
                     times.begin() + static_cast<std::ptrdiff_t>(used), std::greater<>());
    used = keep;
    floor = times[keep - 1];
  };
  db.eachRow(select.text(), select.params(), [&](const db::RowCells& row) {
    const std::string_view time = row.cell(0).bytes;
    if (floor && time <= std::string_view(*floor)) return;
    times[used++].assign(time);
    if (used == times.size()) cut();
  });
  if (used < keep) return std::nullopt;
  cut();
  return floor;
}

}  // namespace

std::string getSessions(Arguments args, const Database& db) {
  const TimeRange range = rangeArg(args, "1d");
  const int64_t limit = limitArg(args, "limit", 500, 10000);
  const std::optional<std::string> app = appFilterArg(args, db);
  const std::optional<std::string> stream = stringArg(args, "stream_type");
  // The range's sessions under the filters: "FROM usage WHERE ...".
  const auto candidates = [&](Sql& sql) {
    sql.add("FROM usage\nWHERE start_time >= ? AND start_time < ?", {range.start, range.end});
    if (app) sql.add(" AND app_name = ?", {*app});
    if (stream) sql.add(" AND stream_type = ?", {*stream});
  };
  Sql sql("SELECT app_name, duration_seconds, start_time, stream_type, device_id, metadata_hash\n");
  candidates(sql);
  // The statement is the candidates, counted once, ORDER BY start_time DESC
  // LIMIT n. Without an index that keeps them in that order SQLite sorts
  // every candidate, row and all. So where start times compare as the
  // bytes read, the n-th newest start time is found first (one read of
  // start times alone) and only the rows at or after it go to the sort:
  // among them are the newest n, met in the same order as before, so ties
  // at the bound are cut as before. With fewer than n candidates there is
  // no bound.
  if (!startTimeIndexed(db) && db.comparesAsBytes("usage", "start_time") && storesUtf8(db)) {
    Sql times("SELECT start_time ");
    candidates(times);
    if (auto bound = nthNewestStart(db, times.dedup(range), limit)) sql.add(" AND start_time >= ?", {std::move(*bound)});
  }
  json::TablePtr sessions = sql.dedup(range).add(" ORDER BY start_time DESC LIMIT ?", {limit}).run(db);
  noteLiveLeftOut(args, db, range);
  const auto count = static_cast<int64_t>(sessions->rowCount());
  return serializeResult(Object{{"range", rangeValue(range)}, {"count", count}, {"sessions", sessions}});
}

namespace {

// get_web_usage and get_media_usage: the app_name values of one stream type.
std::string streamUsage(Arguments args, const Database& db, const char* streamType) {
  const TimeRange range = rangeArg(args);
  const int64_t limit = limitArg(args, "limit", 50, 500);
  json::TablePtr apps = Sql()
                            .add(
                                "SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count\n"
                                "FROM usage\n"
                                "WHERE stream_type = ? AND start_time >= ? AND start_time < ?\n",
                                {streamType, range.start, range.end})
                            .dedup(range)
                            .add("\nGROUP BY app_name ORDER BY total_seconds DESC LIMIT ?", {limit})
                            .run(db);
  const auto live = liveIn(db, range);
  if (live && live->session.streamType == streamType) {
    addLiveSessionToApps(*apps, live->session.appName, live->seconds,
                         [&] { return recordedApp(db, range, live->session.appName, std::string(streamType)); },
                         static_cast<size_t>(limit));
  }
  return serializeResult(Object{{"stream_type", streamType}, {"range", rangeValue(range)}, {"apps", apps}});
}

}  // namespace

std::string getWebUsage(Arguments args, const Database& db) { return streamUsage(args, db, "web_usage"); }
std::string getMediaUsage(Arguments args, const Database& db) { return streamUsage(args, db, "media_usage"); }

}  // namespace velk::tools
