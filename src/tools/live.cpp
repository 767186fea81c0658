/*
 * Measures the part of the session in progress that lies inside a range, and either merges seconds
 * into result rows or words a notice that the session was left out. The overload taking a clock
 * reading does the measuring; the other supplies the session path and the current time.
 */
#include "tools/live.h"

#include <algorithm>
#include <cmath>

#include "platform/calendar.h"
#include "tools/frame.h"

namespace velk::tools {

std::optional<LiveInRange> liveInRange(const std::string& sessionPath, const time::TimeRange& range,
                                       double nowSeconds) {
  const platform::Instant now = platform::instantFromUnixSeconds(nowSeconds);
  const std::string nowText = time::formatTimestamp(now);
  // The bounds are compared as text, so they must share the sortable form of formatTimestamp. A
  // now equal to range.end is already outside.
  if (!(nowText < range.end) || nowText < range.start) return std::nullopt;
  auto session = readCurrentSession(sessionPath);
  if (!session) return std::nullopt;
  const auto rangeStart = time::parseLocalDate(range.start);
  platform::Instant from = platform::instantFromUnixSeconds(session->startTimestamp);
  // With a start at 23:50, a range from midnight and now at 00:20, only 1200 seconds count. An
  // unparsable range start leaves the session's own start in place.
  if (rangeStart && *rangeStart > from) from = *rangeStart;
  if (!(from < now)) return std::nullopt;

  LiveInRange live{std::move(*session), platform::unixSecondsFromInstant(now - from), {}};
  // Split at each local midnight so that every day gets its own part.
  platform::Instant cursor = from;
  while (cursor < now) {
    const auto dayStart = platform::startOfDay(cursor);
    const auto next = dayStart ? platform::addUnits(*dayStart, platform::CalendarUnit::Day, 1) : std::nullopt;
    // From 23:50 to 00:20 the parts are 600 and 1200 seconds. Without a midnight later than the
    // cursor the rest goes to the current day, so the loop still ends.
    const platform::Instant stop = next && *next > cursor ? std::min(*next, now) : now;
    live.days.emplace_back(time::formatTimestamp(cursor).substr(0, 10),
                           platform::unixSecondsFromInstant(stop - cursor));
    cursor = stop;
  }
  return live;
}

std::optional<LiveInRange> liveInRange(const db::Database& db, const time::TimeRange& range) {
  return liveInRange(db.paths().currentSessionPath, range,
                     platform::unixSecondsFromInstant(platform::currentInstant()));
}

void noteLiveLeftOut(Arguments args, const db::Database& db, const time::TimeRange& range) {
  const auto live = liveInRange(db, range);
  if (!live) return;
  // Rounded down: 119 seconds show as 1 min.
  const auto minutes = static_cast<int64_t>(std::floor(live->seconds / 60));
  args.note("the session in progress (" + live->session.appName + ", " + std::to_string(minutes) +
            " min in this range) is not counted here: this answer covers recorded sessions only");
}

void addSecondsToRow(json::Table& rows, std::string_view keyColumn, const std::string& key, double seconds,
                     std::string_view dayColumn, const std::string& day) {
  const size_t k = rows.columnIndex(keyColumn);
  // With npos here, rows are matched on the key alone.
  const size_t d = dayColumn.empty() ? json::Table::npos : rows.columnIndex(dayColumn);
  const size_t total = rows.columnIndex("total_seconds");
  for (size_t r = 0; k != json::Table::npos && r < rows.rowCount(); ++r) {
    const json::Cell c = rows.cell(r, k);
    if (!c.isText() || c.text != key) continue;
    if (d != json::Table::npos) {
      const json::Cell dc = rows.cell(r, d);
      if (!dc.isText() || dc.text != day) continue;
    }
    // A matched row gains seconds only; its session_count stays as it was.
    if (total != json::Table::npos) rows.setReal(r, total, seconds + secondsOf(rows.cell(r, total)));
    return;
  }
  std::vector<json::Value> row(rows.columnCount());
  for (size_t c = 0; c < rows.columnCount(); ++c) {
    const std::string& name = rows.columns()[c];
    if (name == keyColumn) row[c] = json::Value(key);
    else if (!dayColumn.empty() && name == dayColumn) row[c] = json::Value(day);
    else if (name == "total_seconds") row[c] = json::Value(seconds);
    else if (name == "session_count" || name == "app_count") row[c] = json::Value(int64_t{1});
  }
  // The new row goes last, whatever its seconds, so a ranked list needs sorting afterwards.
  rows.appendRow(row);
}

std::string liveCategory(const db::Database& db, const std::string& app) {
  if (!db.hasCategoryTable()) return "Uncategorized";
  json::TablePtr rows = db.query("SELECT category FROM cat.app_category_map WHERE app_name = ? LIMIT 1", {app});
  // An app mapped to a NULL category falls through to the default below.
  if (!rows->empty() && rows->cell(0, 0).isText()) return std::string(rows->cell(0, 0).text);
  return "Uncategorized";
}

}  // namespace velk::tools
