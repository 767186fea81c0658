// Period comparison: how app use changed between a current and a previous
// range, and which apps made their debut or dropped out.
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/fragments.h"
#include "tools/frame.h"
#include "tools/grouping.h"
#include "tools/handlers.h"
#include "tools/live.h"

namespace velk::tools {

namespace {

constexpr int64_t kMaxEntries = 500;

struct TwoRanges {
  TimeRange current;
  TimeRange previous;
};

// With no arguments the ranges are the last 7 days and the 14 days before
// them up to their start. A chosen current range alone is compared with the
// range just before it (time::precedingRange): the same part of the last
// week, month or year, or an equal length. Without `previous_until` the
// previous range ends as computed (the current start text is itself an
// accepted end date).
TwoRanges twoRanges(Arguments args) {
  TwoRanges r;
  const platform::Instant now = platform::currentInstant();
  const std::optional<std::string> currentSince = stringArg(args, "current_since");
  const std::optional<std::string> currentUntil = stringArg(args, "current_until");
  r.current = resolveNoted(args, currentSince.value_or("7d"), currentUntil, "current_since", "current_until", now);
  std::optional<std::string> previousSince = stringArg(args, "previous_since");
  std::optional<std::string> previousUntil = stringArg(args, "previous_until");
  if (!previousSince && currentSince) {
    if (auto preceding = time::precedingRange(r.current, *currentSince, currentUntil.has_value())) {
      previousSince = preceding->start;
      if (!previousUntil) previousUntil = preceding->end;
    }
  }
  // A previous range the caller did not give is derived from the current
  // one: anything wrong with it was said about the current range already.
  const bool previousGiven = args.find("previous_since") || args.find("previous_until");
  r.previous = resolveNoted(previousGiven ? args : Arguments(), previousSince.value_or("14d"),
                            previousUntil.value_or(r.current.start), "previous_since", "previous_until", now);
  return r;
}

Object rangesOf(const TwoRanges& r) {
  return Object{{"current_range", rangeValue(r.current)}, {"previous_range", rangeValue(r.previous)}};
}

// `select` over the range's deduplicated usage rows, then `tail`.
json::TablePtr usageQuery(const db::Database& db, std::string_view select, const TimeRange& range,
                          std::string_view tail = "") {
  Sql sql(select);
  sql.add("FROM usage\nWHERE start_time >= ? AND start_time < ?\n", {range.start, range.end}).dedup(range).add(tail);
  return sql.run(db);
}

json::TablePtr appTotals(const db::Database& db, const TimeRange& range) {
  return usageQuery(db, "SELECT app_name, SUM(duration_seconds) AS total_seconds\n", range, "\nGROUP BY app_name");
}

// Walks the rows whose app_name is text: rows of a NULL app never become
// entries, though their seconds still count in the range totals.
template <typename F>
void forEachNamedApp(const json::Table& rows, F&& visit) {
  const size_t name = rows.columnIndex("app_name");
  if (name == json::Table::npos) return;
  for (size_t r = 0; r < rows.rowCount(); ++r) {
    const json::Cell c = rows.cell(r, name);
    if (c.isText()) visit(r, std::string(c.text));
  }
}

// A near-zero previous total can push the ratio past the largest double, and
// a result may hold only finite numbers.
Value percentChange(double delta, double previous) {
  if (!(previous > 0)) return Value();
  const double percent = delta / previous * 100;
  return std::isfinite(percent) ? Value(percent) : Value();
}

size_t limitFor(Arguments args) { return static_cast<size_t>(limitArg(args, "limit", 25, kMaxEntries)); }

}  // namespace

std::string comparePeriods(Arguments args, const db::Database& db) {
  const TwoRanges ranges = twoRanges(args);
  const size_t limit = limitFor(args);

  // Each side's total and app figures include the session in progress when
  // that side holds the present, like every other total.
  json::TablePtr currentApps = appTotals(db, ranges.current);
  json::TablePtr previousApps = appTotals(db, ranges.previous);
  auto totals = [&](const TimeRange& range, json::Table& apps) {
    json::TablePtr row =
        usageQuery(db, "SELECT SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count\n", range);
    if (const auto live = liveInRange(db, range)) {
      const size_t total = row->columnIndex("total_seconds");
      const size_t count = row->columnIndex("session_count");
      if (!row->empty() && total != json::Table::npos) {
        row->setReal(0, total, secondsOf(row->cell(0, total)) + live->seconds);
        if (count != json::Table::npos && !(row->cell(0, count).integer > 0)) row->setInteger(0, count, 1);
      }
      addSecondsToRow(apps, "app_name", live->session.appName, live->seconds);
    }
    return firstRowOrEmpty(row);
  };
  Value currentTotal = totals(ranges.current, *currentApps);
  Value previousTotal = totals(ranges.previous, *previousApps);

  // Previous seconds by app, in row order, so that the apps left over after
  // the current walk are appended in a repeatable order.
  std::vector<std::pair<std::string, double>> previous;
  std::unordered_map<std::string, size_t> previousIndex;
  const size_t previousSeconds = previousApps->columnIndex("total_seconds");
  forEachNamedApp(*previousApps, [&](size_t row, std::string name) {
    const double seconds = previousSeconds == json::Table::npos ? 0 : secondsOf(previousApps->cell(row, previousSeconds));
    previousIndex.emplace(name, previous.size());
    previous.emplace_back(std::move(name), seconds);
  });
  std::vector<bool> matched(previous.size(), false);

  auto deltas = std::make_shared<json::Table>(
      std::vector<std::string>{"app_name", "current_seconds", "previous_seconds", "delta_seconds", "percent_change"});
  const size_t currentSeconds = currentApps->columnIndex("total_seconds");
  forEachNamedApp(*currentApps, [&](size_t row, std::string name) {
    const double current = currentSeconds == json::Table::npos ? 0 : secondsOf(currentApps->cell(row, currentSeconds));
    auto found = previousIndex.find(name);
    if (found == previousIndex.end()) {
      deltas->appendRow({Value(name), Value(current), Value(0.0), Value(current), Value()});
      return;
    }
    matched[found->second] = true;
    const double before = previous[found->second].second;
    const double delta = current - before;
    deltas->appendRow({Value(name), Value(current), Value(before), Value(delta), percentChange(delta, before)});
  });
  for (size_t i = 0; i < previous.size(); ++i) {
    if (matched[i]) continue;
    const auto& [name, before] = previous[i];
    deltas->appendRow({Value(name), Value(0.0), Value(before), Value(-before), Value(-100.0)});
  }

  // Largest change first, growth and decline alike; ties keep their order.
  const size_t delta = deltas->columnIndex("delta_seconds");
  std::vector<double> magnitude(deltas->rowCount());
  for (size_t r = 0; r < magnitude.size(); ++r) magnitude[r] = std::fabs(deltas->cell(r, delta).real);
  deltas->stableSortRows([&](size_t a, size_t b) { return magnitude[a] > magnitude[b]; });
  deltas->truncate(limit);

  Object result = rangesOf(ranges);
  result.emplace("current_total", std::move(currentTotal));
  result.emplace("previous_total", std::move(previousTotal));
  result.emplace("app_deltas", Value(std::move(deltas)));
  return serializeResult(Value(std::move(result)));
}

std::string getNewApps(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args, "30d");
  const int64_t limit = limitArg(args, "limit", 25, kMaxEntries);

  // No range in the WHERE part: first_seen must be the earliest session of
  // all history, so an app seen before the range never counts as new. The
  // duplicate rule drops only rows inside the range (a dropped row's twin
  // has its start_time and lies in the range), so a row outside it is kept
  // without asking: the condition reads nothing more of such rows than
  // start_time, which an index may hold, and the rows grouped carry nothing
  // more than the sums need.
  Sql sql;
  sql.add("SELECT app_name,\n"
          "       MIN(start_time) AS first_seen,\n"
          "       SUM(CASE WHEN start_time >= ? AND start_time < ? THEN duration_seconds ELSE 0 END)"
          " AS period_total_seconds,\n",
          {range.start, range.end})
      .add("       SUM(CASE WHEN start_time >= ? AND start_time < ? THEN 1 ELSE 0 END) AS period_session_count\n"
           "FROM usage\n"
           "WHERE start_time < ? OR start_time >= ? OR (1=1\n",
           {range.start, range.end, range.start, range.end})
      .dedup(range)
      .add(")\nGROUP BY app_name\nHAVING first_seen >= ? AND first_seen < ?\n", {range.start, range.end})
      .add("ORDER BY period_total_seconds DESC\nLIMIT ?", {limit});
  // In memory where it can be (grouping.h): the same rows, each app's first
  // start and its sums in the range, then HAVING, ORDER BY and LIMIT here.
  Sql perRow;
  perRow
      .add("SELECT app_name, start_time,\n"
           "       CASE WHEN start_time >= ? AND start_time < ? THEN duration_seconds ELSE 0 END,\n"
           "       CASE WHEN start_time >= ? AND start_time < ? THEN 1 ELSE 0 END\n"
           "FROM usage\n"
           "WHERE start_time < ? OR start_time >= ? OR (1=1\n",
           {range.start, range.end, range.start, range.end, range.start, range.end})
      .dedup(range)
      .add(")");
  // Not where an index leads with app_name: the statement then groups along
  // it, and equal totals come in another order.
  json::TablePtr apps;
  std::optional<json::TablePtr> perApp;
  if (!appNameIndexed(db)) {
    perApp = totalsInMemoryWherePossible(db, perRow, {"app_name"},
                                                {{"first_seen", Aggregate::min},
                                                 {"period_total_seconds", Aggregate::sum},
                                                 {"period_session_count", Aggregate::sum}});
  }
  if (perApp) {
    // HAVING first_seen >= start AND first_seen < end: NULL passes neither.
    apps = std::make_shared<json::Table>((*perApp)->columns());
    for (size_t r = 0; r < (*perApp)->rowCount(); ++r) {
      const json::Cell first = (*perApp)->cell(r, 1);
      if (!first.isText() || first.text < range.start || !(first.text < range.end)) continue;
      std::vector<Value> cells;
      for (size_t c = 0; c < (*perApp)->columnCount(); ++c) cells.push_back((*perApp)->cell(r, c).toValue());
      apps->appendRow(cells);
    }
    orderByTotal(*apps, static_cast<size_t>(limit), "period_total_seconds");
  } else {
    apps = sql.run(db);
  }
  return serializeResult(Value(Object{{"range", rangeValue(range)}, {"apps", Value(apps)}}));
}

std::string getAbandonedApps(Arguments args, const db::Database& db) {
  const TwoRanges ranges = twoRanges(args);
  const size_t limit = limitFor(args);

  json::TablePtr previousApps = usageQuery(db,
                                           "SELECT app_name,\n"
                                           "       SUM(duration_seconds) AS total_seconds,\n"
                                           "       COUNT(*) AS session_count\n",
                                           ranges.previous, "\nGROUP BY app_name");
  Sql currentSql("SELECT DISTINCT app_name FROM usage\n");
  currentSql.add("WHERE start_time >= ? AND start_time < ?\n", {ranges.current.start, ranges.current.end})
      .dedup(ranges.current);
  std::unordered_set<std::string> currentApps;
  forEachNamedApp(*currentSql.run(db), [&](size_t, std::string name) { currentApps.insert(std::move(name)); });
  // The app in use right now has not been abandoned.
  if (const auto live = liveInRange(db, ranges.current)) currentApps.insert(live->session.appName);

  auto abandoned = std::make_shared<json::Table>(previousApps->columns());
  forEachNamedApp(*previousApps, [&](size_t row, const std::string& name) {
    if (currentApps.count(name)) return;
    std::vector<Value> cells;
    for (size_t c = 0; c < previousApps->columnCount(); ++c) cells.push_back(previousApps->cell(row, c).toValue());
    abandoned->appendRow(cells);
  });
  sortByTotalSeconds(*abandoned);
  const auto total = static_cast<int64_t>(abandoned->rowCount());
  abandoned->truncate(limit);

  Object result = rangesOf(ranges);
  // abandoned_count counts the rows returned (after the limit), as it always
  // has; abandoned_total counts every abandoned app.
  result.emplace("abandoned_count", Value(static_cast<int64_t>(abandoned->rowCount())));
  result.emplace("abandoned_total", Value(total));
  result.emplace("apps", Value(std::move(abandoned)));
  return serializeResult(Value(std::move(result)));
}

}  // namespace velk::tools
