// Session analysis: tools that look at single sessions rather than totals —
// their lengths, the long ones, how often app sessions start, and which app
// follows which. None of them folds in the live session: it has no length yet.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/fragments.h"
#include "tools/frame.h"
#include "tools/handlers.h"
#include "tools/live.h"

namespace velk::tools {

namespace {

const std::vector<std::string> kBucketOrder = {"<1m", "1-5m", "5-15m", "15-30m", "30-60m", "60m+"};

// The day of a session's start as date() gives it, NULL for an unreadable
// time: the key answers from the text's characters where it can.
constexpr std::string_view kDay = "COALESCE(velk_day(start_time), date(start_time))";

void appendCell(json::Table& table, const json::Cell& c) {
  switch (c.type) {
    case json::CellType::Integer: table.appendInteger(c.integer); break;
    case json::CellType::Real: table.appendReal(c.real); break;
    case json::CellType::Text: table.appendText(c.text); break;
    default: table.appendNull(); break;
  }
}

// "FROM usage" for a statement that reads a range's rows in no particular
// order, or "FROM usage NOT INDEXED" when the range holds most of the table
// (rangeHoldsMostOfUsage): walking a start_time index over most of the
// table reads its rows one lookup at a time, a scan reads them page by
// page. Which way the rows are read changes nothing but their order.
std::string_view usageSource(const Database& db, const TimeRange& range) {
  return rangeHoldsMostOfUsage(db, range) ? "FROM usage NOT INDEXED" : "FROM usage";
}

// The per-day count and total of focus blocks (rows of day, ...,
// duration_seconds, ... in start_time order), or null when a length is not
// a finite floating-point number.
json::TablePtr focusDays(const json::Table& blocks) {
  const size_t dayColumn = blocks.columnIndex("day"), lengthColumn = blocks.columnIndex("duration_seconds");
  struct Totals {
    int64_t count = 0;
    double seconds = 0;
  };
  std::map<std::string, Totals, std::less<>> days;
  Totals undated;
  for (size_t r = 0; r < blocks.rowCount(); ++r) {
    const json::Cell length = blocks.cell(r, lengthColumn);
    if (!length.isReal()) return nullptr;
    const json::Cell day = blocks.cell(r, dayColumn);
    Totals& t = day.isText() ? days[std::string(day.text)] : undated;
    ++t.count;
    t.seconds += length.real;
  }
  auto byDay = std::make_shared<json::Table>(
      std::vector<std::string>{"day", "focus_block_count", "total_focus_seconds"});
  const auto append = [&](const Totals& t) {
    byDay->appendInteger(t.count);
    if (std::isfinite(t.seconds)) {
      byDay->appendReal(t.seconds);
    } else {
      byDay->appendNull();
    }
  };
  if (undated.count > 0) {
    byDay->appendNull();
    append(undated);
  }
  for (const auto& [day, t] : days) {
    byDay->appendText(day);
    append(t);
  }
  return byDay;
}

}  // namespace

std::string getLongestSessions(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args, "30d");
  const int64_t limit = limitArg(args, "limit", 20, 500);
  const std::optional<std::string> streamType = stringArg(args, "stream_type");

  Sql sql = usageInRange("SELECT app_name, duration_seconds, start_time, stream_type\n", range);
  if (streamType) sql.add(" AND stream_type = ?", {*streamType});
  sql.dedup(range).add(" ORDER BY duration_seconds DESC LIMIT ?", {limit});
  noteLiveLeftOut(args, db, range);
  return serializeWithRange(range, {{"sessions", Value(sql.run(db))}});
}

namespace {

// The statement get_session_buckets stands for groups the range's sessions
// by
//
//   CASE WHEN duration_seconds < 60 THEN '<1m' WHEN ... < 300 THEN '1-5m'
//        ... WHEN ... < 3600 THEN '30-60m' ELSE '60m+' END
//
// with COUNT(*) and SUM(duration_seconds) per bucket, which sorts every row
// by its bucket. A bucket without sessions has no group and no row.

// One pass of SQLite's own aggregates fills all six buckets, whatever the
// lengths hold: SQLite orders values of all types in one line (NULL first,
// numbers, text, blobs), so a value not below a bound is at or above it,
// and a bucket's condition is its two bounds; NULL is below and above
// nothing and lands in ELSE, the last bucket.
json::TablePtr bucketsByStatement(const Database& db, const TimeRange& range) {
  Sql sql(
      "SELECT\n"
      "  COUNT(*) FILTER (WHERE duration_seconds < 60),\n"
      "  SUM(duration_seconds) FILTER (WHERE duration_seconds < 60),\n"
      "  COUNT(*) FILTER (WHERE duration_seconds >= 60 AND duration_seconds < 300),\n"
      "  SUM(duration_seconds) FILTER (WHERE duration_seconds >= 60 AND duration_seconds < 300),\n"
      "  COUNT(*) FILTER (WHERE duration_seconds >= 300 AND duration_seconds < 900),\n"
      "  SUM(duration_seconds) FILTER (WHERE duration_seconds >= 300 AND duration_seconds < 900),\n"
      "  COUNT(*) FILTER (WHERE duration_seconds >= 900 AND duration_seconds < 1800),\n"
      "  SUM(duration_seconds) FILTER (WHERE duration_seconds >= 900 AND duration_seconds < 1800),\n"
      "  COUNT(*) FILTER (WHERE duration_seconds >= 1800 AND duration_seconds < 3600),\n"
      "  SUM(duration_seconds) FILTER (WHERE duration_seconds >= 1800 AND duration_seconds < 3600),\n"
      "  COUNT(*) FILTER (WHERE duration_seconds >= 3600 OR duration_seconds IS NULL),\n"
      "  SUM(duration_seconds) FILTER (WHERE duration_seconds >= 3600 OR duration_seconds IS NULL)\n");
  sql.add(usageSource(db, range)).add("\nWHERE start_time >= ? AND start_time < ?\n", {range.start, range.end}).dedup(range);
  const json::TablePtr totals = sql.run(db);
  auto buckets = std::make_shared<json::Table>(std::vector<std::string>{"bucket", "session_count", "total_seconds"});
  for (size_t b = 0; b < kBucketOrder.size() && !totals->empty(); ++b) {
    const json::Cell count = totals->cell(0, 2 * b);
    if (!count.isInteger() || count.integer == 0) continue;
    buckets->appendText(kBucketOrder[b]);
    buckets->appendInteger(count.integer);
    appendCell(*buckets, totals->cell(0, 2 * b + 1));
  }
  return buckets;
}

// The same from the lengths alone, counted and summed as they are read,
// where every length is a floating-point number or NULL (what a REAL column
// holds): SUM of such values is their floating-point sum, or NULL when a
// bucket holds only NULLs. Nothing when another value turns up.
std::optional<json::TablePtr> bucketsByPass(const Database& db, const TimeRange& range) {
  Sql sql("SELECT duration_seconds\n");
  sql.add(usageSource(db, range)).add("\nWHERE start_time >= ? AND start_time < ?\n", {range.start, range.end}).dedup(range);
  struct Bucket {
    int64_t count = 0, summed = 0;
    double seconds = 0;
  };
  constexpr double kBounds[] = {60, 300, 900, 1800, 3600};
  Bucket buckets[std::size(kBounds) + 1];
  bool numbers = true;
  db.eachRow(sql.text(), sql.params(), [&](const db::RowCells& row) {
    const db::RowCells::Cell length = row.cell(0);
    if (length.type == db::RowCells::Type::null) {
      ++buckets[std::size(kBounds)].count;
      return;
    }
    if (length.type != db::RowCells::Type::real) {
      numbers = false;
      return;
    }
    size_t b = 0;
    while (b < std::size(kBounds) && !(length.real < kBounds[b])) ++b;
    ++buckets[b].count;
    ++buckets[b].summed;
    buckets[b].seconds += length.real;
  });
  if (!numbers) return std::nullopt;
  auto table = std::make_shared<json::Table>(std::vector<std::string>{"bucket", "session_count", "total_seconds"});
  for (size_t b = 0; b < std::size(buckets); ++b) {
    if (buckets[b].count == 0) continue;
    table->appendText(kBucketOrder[b]);
    table->appendInteger(buckets[b].count);
    if (buckets[b].summed > 0 && std::isfinite(buckets[b].seconds)) {
      table->appendReal(buckets[b].seconds);
    } else {
      table->appendNull();
    }
  }
  return table;
}

}  // namespace

std::string getSessionBuckets(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args);
  std::optional<json::TablePtr> buckets = bucketsByPass(db, range);
  if (!buckets) buckets = bucketsByStatement(db, range);
  noteLiveLeftOut(args, db, range);
  return serializeWithRange(range, {{"buckets", Value(std::move(*buckets))}});
}

std::string getFocusBlocks(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args);
  // Any finite threshold is used as given, 0 and negatives included; the
  // accessor already turns inf and nan into the default.
  const double minSeconds = doubleArg(args, "min_duration_seconds", 900);

  auto longSessions = [&](std::string_view select, std::string_view tail) {
    Sql sql = usageInRange(select, range);
    sql.add(" AND duration_seconds >= ?\n", {minSeconds}).dedup(range).add(tail);
    return sql.run(db);
  };
  json::TablePtr blocks = longSessions(std::string("SELECT ") + std::string(kDay) +
                                           " AS day, app_name, duration_seconds, start_time, stream_type\n",
                                       "\nORDER BY start_time");
  // The days are those of the blocks, so they are counted and summed from
  // the rows just read rather than read again, where the rows tell all the
  // statement
  //
  //   SELECT day, COUNT(*) AS focus_block_count,
  //          SUM(duration_seconds) AS total_focus_seconds ... GROUP BY day ORDER BY day
  //
  // would see: every length a finite floating-point number (other values
  // reach a row changed, and SUM treats integers and text in ways of its
  // own). Days compare as the ASCII texts date() gives, NULL first.
  json::TablePtr byDay = focusDays(*blocks);
  if (!byDay) {
    byDay = longSessions(std::string("SELECT ") + std::string(kDay) +
                             " AS day,\n"
                             "       COUNT(*) AS focus_block_count,\n"
                             "       SUM(duration_seconds) AS total_focus_seconds\n",
                         "\nGROUP BY day ORDER BY day");
  }
  noteLiveLeftOut(args, db, range);
  return serializeWithRange(range, {{"min_duration_seconds", Value(minSeconds)},
                        {"by_day", Value(std::move(byDay))},
                        {"blocks", Value(std::move(blocks))}});
}

std::string getContextSwitches(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args);
  // The statement this stands for,
  //
  //   SELECT date(start_time) AS day, COUNT(*) AS session_count ...
  //   GROUP BY day ORDER BY day
  //
  // sorts every session by its day to count a few thousand days. The days
  // are counted here as the rows come instead: date() gives ASCII texts
  // (read as such whatever the database's encoding), ordered as bytes, and
  // NULL for unreadable times, which ORDER BY puts first.
  Sql sql(std::string("SELECT ") + std::string(kDay) + "\n");
  sql.add(usageSource(db, range))
      .add("\nWHERE start_time >= ? AND start_time < ? AND stream_type = 'app_usage'\n", {range.start, range.end})
      .dedup(range);
  std::map<std::string, int64_t, std::less<>> days;
  int64_t undated = 0;
  std::string last;
  int64_t* lastCount = nullptr;
  db.eachRow(sql.text(), sql.params(), [&](const db::RowCells& row) {
    const db::RowCells::Cell day = row.cell(0);
    if (day.type == db::RowCells::Type::null) {
      ++undated;
      return;
    }
    if (lastCount == nullptr || day.bytes != last) {
      last.assign(day.bytes);
      lastCount = &days[last];
    }
    ++*lastCount;
  });
  auto byDay = std::make_shared<json::Table>(std::vector<std::string>{"day", "session_count"});
  if (undated > 0) {
    byDay->appendNull();
    byDay->appendInteger(undated);
  }
  for (const auto& [day, count] : days) {
    byDay->appendText(day);
    byDay->appendInteger(count);
  }
  noteLiveLeftOut(args, db, range);
  return serializeWithRange(range, {{"note", Value("Each row is one app_usage session; the count is a proxy for context switches.")},
                        {"by_day", Value(std::move(byDay))}});
}

namespace {

// The statement get_app_transitions stands for, and the one it runs where
// the pass below could answer otherwise. Duplicates go inside the CTE,
// before LAG picks each session's predecessor; partitioning by day keeps
// transitions from crossing midnight.
json::TablePtr transitionsByStatement(const Database& db, const TimeRange& range, int64_t limit) {
  Sql sql(
      "WITH ordered AS (\n"
      "  SELECT app_name, start_time,\n"
      "         LAG(app_name) OVER (PARTITION BY date(start_time) ORDER BY start_time) AS prev_app\n"
      "  FROM usage\n");
  sql.add("  WHERE start_time >= ? AND start_time < ? AND stream_type = 'app_usage'\n  ", {range.start, range.end})
      .dedup(range)
      .add(
          "\n)\n"
          "SELECT prev_app AS from_app, app_name AS to_app, COUNT(*) AS transition_count\n"
          "FROM ordered\n"
          "WHERE prev_app IS NOT NULL AND prev_app != app_name\n"
          "GROUP BY from_app, to_app\n"
          "ORDER BY transition_count DESC\n"
          "LIMIT ?",
          {limit});
  return sql.run(db);
}

// An app_name as the statement above compares it where the column holds
// text compared byte for byte: then a value is NULL, TEXT or BLOB, every
// text sorts before every blob, and two values of one type compare as their
// bytes (shorter first on a common prefix, as std::string does).
struct AppValue {
  enum Kind : char { null, text, blob } kind = null;
  std::string bytes;
  bool operator==(const AppValue&) const = default;
  auto operator<=>(const AppValue& o) const {
    if (kind != o.kind) return kind <=> o.kind;
    const int c = bytes.compare(o.bytes);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }
};

// A number in a column that should only hold text: the pass gives way to
// the statement.
struct NotText {};

void appendApp(json::Table& table, const AppValue& app) {
  // As Database::query hands out a cell: text up to its first zero byte, a
  // blob as null.
  if (app.kind == AppValue::text) {
    table.appendText(std::string_view(app.bytes.c_str()));
  } else {
    table.appendNull();
  }
}

// The statement's answer from one read of the range's app sessions, for a
// table where it is provably the same: both key columns compare as bytes
// (so equal start times are the same text, of one day, and app names
// compare as AppValue does) and text is stored as UTF-8 (so the bytes read
// are the bytes compared, and byte order is the order SQLite sorts in).
//
// The statement sorts every session by day and start time. Here the rows
// come in the order the table gives them, are put into their days, and
// only a day whose sessions came out of order is sorted. Days are what
// date() gives, NULL for unreadable times; a malformed time such as hour 24
// or 30 February rolls into another day, so a day's rows need not be
// adjacent in any order of start_time. Within a day each session follows
// the one before (LAG); counting (from, to) pairs with from != to and
// neither NULL is the outer WHERE and GROUP BY. Pairs in (from, to) order,
// then a stable sort by count, largest first, is the order SQLite gives:
// its GROUP BY emits groups in key order and an ORDER BY with a LIMIT keeps
// rows of equal count in the order they come. Sessions of one day with the
// same start time follow each other in no set order, in the statement as
// here.
std::optional<json::TablePtr> transitionsByPass(const Database& db, const TimeRange& range, int64_t limit) {
  if (!twinsShareTheirKeys(db) || !storesUtf8(db)) return std::nullopt;

  Sql read(std::string("SELECT app_name, COALESCE(velk_day(start_time), date(start_time)), start_time\n") +
           std::string(usageSource(db, range)) +
           "\nWHERE start_time >= ? AND start_time < ? AND stream_type = 'app_usage'\n");
  read.bind(range.start).bind(range.end).dedup(range);

  // Apps and days as small numbers: app 0 is NULL, day 0 the NULL day.
  std::vector<AppValue> apps(1);
  std::unordered_map<std::string, uint32_t> appIds;
  std::unordered_map<std::string, uint32_t> dayIds;
  std::vector<uint32_t> rowApp, rowDay;
  std::vector<size_t> timeEnd;  // each row's start_time is times[end of the one before, its end)
  std::string times;
  std::string key;
  std::string lastDay;
  uint32_t lastDayId = 0;
  try {
    db.eachRow(read.text(), read.params(), [&](const db::RowCells& row) {
      using Type = db::RowCells::Type;
      const db::RowCells::Cell appName = row.cell(0), dayText = row.cell(1), time = row.cell(2);
      const Type appType = appName.type;
      if (time.type != Type::text || (appType != Type::null && appType != Type::text && appType != Type::blob)) {
        throw NotText{};
      }
      uint32_t app = 0;
      if (appType != Type::null) {
        key.assign(1, appType == Type::text ? 't' : 'b');
        key += appName.bytes;
        const auto [it, added] = appIds.try_emplace(key, static_cast<uint32_t>(apps.size()));
        if (added) apps.push_back(AppValue{appType == Type::text ? AppValue::text : AppValue::blob, key.substr(1)});
        app = it->second;
      }
      uint32_t day = 0;
      if (dayText.type != Type::null) {
        const std::string_view text = dayText.bytes;
        if (lastDayId == 0 || text != lastDay) {
          lastDay.assign(text);
          lastDayId = dayIds.try_emplace(lastDay, static_cast<uint32_t>(dayIds.size() + 1)).first->second;
        }
        day = lastDayId;
      }
      rowApp.push_back(app);
      rowDay.push_back(day);
      times += time.bytes;
      timeEnd.push_back(times.size());
    });
  } catch (const NotText&) {
    return std::nullopt;
  }

  // The rows of each day, in the order they came.
  const size_t rows = rowApp.size();
  std::vector<size_t> dayStart(dayIds.size() + 2, 0);
  for (size_t r = 0; r < rows; ++r) ++dayStart[rowDay[r] + 1];
  for (size_t d = 1; d < dayStart.size(); ++d) dayStart[d] += dayStart[d - 1];
  std::vector<uint32_t> byDay(rows);
  {
    std::vector<size_t> next(dayStart.begin(), dayStart.end() - 1);
    for (size_t r = 0; r < rows; ++r) byDay[next[rowDay[r]]++] = static_cast<uint32_t>(r);
  }
  const auto timeOf = [&](uint32_t r) {
    const size_t begin = r == 0 ? 0 : timeEnd[r - 1];
    return std::string_view(times).substr(begin, timeEnd[r] - begin);
  };
  const auto earlier = [&](uint32_t a, uint32_t b) { return timeOf(a) < timeOf(b); };

  std::unordered_map<uint64_t, int64_t> pairs;
  for (size_t d = 0; d + 1 < dayStart.size(); ++d) {
    const auto first = byDay.begin() + static_cast<std::ptrdiff_t>(dayStart[d]);
    const auto last = byDay.begin() + static_cast<std::ptrdiff_t>(dayStart[d + 1]);
    if (!std::is_sorted(first, last, earlier)) std::stable_sort(first, last, earlier);
    for (auto it = first; it != last && it + 1 != last; ++it) {
      const uint32_t from = rowApp[*it], to = rowApp[*(it + 1)];
      if (from != 0 && to != 0 && from != to) ++pairs[(uint64_t{from} << 32) | to];
    }
  }

  struct Pair {
    uint32_t from, to;
    int64_t count;
  };
  std::vector<Pair> ranked;
  ranked.reserve(pairs.size());
  for (const auto& [k, count] : pairs) ranked.push_back({static_cast<uint32_t>(k >> 32), static_cast<uint32_t>(k), count});
  std::sort(ranked.begin(), ranked.end(), [&](const Pair& a, const Pair& b) {
    if (a.from != b.from) return apps[a.from] < apps[b.from];
    return apps[a.to] < apps[b.to];
  });
  std::stable_sort(ranked.begin(), ranked.end(), [](const Pair& a, const Pair& b) { return a.count > b.count; });
  if (ranked.size() > static_cast<size_t>(limit)) ranked.resize(static_cast<size_t>(limit));
  auto table = std::make_shared<json::Table>(std::vector<std::string>{"from_app", "to_app", "transition_count"});
  for (const Pair& p : ranked) {
    appendApp(*table, apps[p.from]);
    appendApp(*table, apps[p.to]);
    table->appendInteger(p.count);
  }
  return table;
}

}  // namespace

std::string getAppTransitions(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args);
  const int64_t limit = limitArg(args, "limit", 25, 500);
  std::optional<json::TablePtr> transitions = transitionsByPass(db, range, limit);
  if (!transitions) transitions = transitionsByStatement(db, range, limit);
  noteLiveLeftOut(args, db, range);
  return serializeWithRange(range, {{"transitions", Value(std::move(*transitions))}});
}

}  // namespace velk::tools
