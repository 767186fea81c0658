// Session analysis: tools that look at single sessions rather than totals —
// their lengths, the long ones, how often app sessions start, and which app
// follows which. None of them folds in the live session: it has no length yet.
#include <string>
#include <vector>

#include "tools/fragments.h"
#include "tools/frame.h"
#include "tools/handlers.h"
#include "tools/live.h"

namespace velk::tools {

namespace {

const std::vector<std::string> kBucketOrder = {"<1m", "1-5m", "5-15m", "15-30m", "30-60m", "60m+"};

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

std::string getSessionBuckets(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args);
  Sql sql = usageInRange(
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
      "  SUM(duration_seconds) AS total_seconds\n",
      range);
  sql.add("\n").dedup(range).add("\nGROUP BY bucket");

  // GROUP BY orders the bucket labels as text, which is not their length order.
  json::TablePtr buckets = sql.run(db);
  sortByFixedOrder(*buckets, kBucketOrder, "bucket");
  noteLiveLeftOut(args, db, range);
  return serializeWithRange(range, {{"buckets", Value(std::move(buckets))}});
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
  json::TablePtr blocks = longSessions(
      "SELECT date(start_time) AS day, app_name, duration_seconds, start_time, stream_type\n", "\nORDER BY start_time");
  json::TablePtr byDay = longSessions(
      "SELECT date(start_time) AS day,\n"
      "       COUNT(*) AS focus_block_count,\n"
      "       SUM(duration_seconds) AS total_focus_seconds\n",
      "\nGROUP BY day ORDER BY day");
  noteLiveLeftOut(args, db, range);
  return serializeWithRange(range, {{"min_duration_seconds", Value(minSeconds)},
                        {"by_day", Value(std::move(byDay))},
                        {"blocks", Value(std::move(blocks))}});
}

std::string getContextSwitches(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args);
  Sql sql = usageInRange("SELECT date(start_time) AS day, COUNT(*) AS session_count\n", range);
  sql.add(" AND stream_type = 'app_usage'\n").dedup(range).add("\nGROUP BY day ORDER BY day");
  noteLiveLeftOut(args, db, range);
  return serializeWithRange(range, {{"note", Value("Each row is one app_usage session; the count is a proxy for context switches.")},
                        {"by_day", Value(sql.run(db))}});
}

std::string getAppTransitions(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args);
  const int64_t limit = limitArg(args, "limit", 25, 500);

  // Duplicates go inside the CTE, before LAG picks each session's
  // predecessor; partitioning by day keeps transitions from crossing midnight.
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
  noteLiveLeftOut(args, db, range);
  return serializeWithRange(range, {{"transitions", Value(sql.run(db))}});
}

}  // namespace velk::tools
