/*
 * Builds the SQL conditions that drop duplicate usage rows, finds stored app names for loosely
 * typed ones, and merges the session still in progress into finished result tables. Both name
 * lookups build their LIKE pattern with the same helper, so they agree on what counts as a loose
 * match. For the live session, the range is checked against the clock, the file is parsed into a
 * LiveSession, and its elapsed seconds reach a table through a merge function. The merges find
 * columns by name and change the table in place. Nothing is kept between calls.
 */
#include "tools/fragments.h"

#include <cmath>

#include "db/twins.h"
#include "platform/calendar.h"
#include "json/json_io.h"
#include "platform/system.h"
#include "platform/text.h"
#include "time/range.h"
#include "tools/frame.h"

namespace velk::tools {

std::string dedupClause(std::string_view alias) {
  // The same test as the NOT EXISTS below, answered by a function that reads
  // the table once into a hash set the connection keeps (or, for a few rows
  // on an indexed table, looks each up): SQLite runs the correlated subquery
  // once per row, which without an index on (app_name, start_time) is
  // quadratic. Rows with a NULL app_name or start_time are kept, as there.
  const std::string p = alias.empty() ? std::string("usage.") : std::string(alias) + ".";
  // The placeholders are bound by position, start before end, after the parameters of whatever
  // text precedes the clause. Sql::dedup adds text and values in one step, which keeps them
  // aligned.
  return "  AND (" + p + "metadata_hash = 'direct_observation'\n"
         "       OR NOT " + db::kDirectTwinFunction + "(" + p + "app_name, " + p + "start_time, ?, ?))";
}

// The bounds are literals that work by text order: "9999-12-31" still sorts below '9999-99-99'
// because '1' is less than '9' at the month.
std::string pastableDedupCondition() {
  // A twin shares its row's start_time, so bounds that hold every timestamp
  // text ask the same question the tools ask for their range.
  return std::string("(metadata_hash = 'direct_observation' OR NOT ") + db::kDirectTwinFunction +
         "(app_name, start_time, '0000-00-00', '9999-99-99'))";
}

std::string referenceDedupClause(std::string_view alias) {
  // The prefix must not be empty: inside the subquery a bare app_name would mean the column of
  // _dedup itself, while "usage." reaches the outer row because the inner table goes by its alias.
  const std::string p = alias.empty() ? std::string("usage.") : std::string(alias) + ".";
  // A NULL app_name or start_time equals nothing, so the subquery finds no twin and the row stays.
  return "  AND (" + p + "metadata_hash = 'direct_observation'\n"
         "       OR NOT EXISTS (\n"
         "           SELECT 1 FROM usage _dedup\n"
         "           WHERE _dedup.app_name        = " + p + "app_name\n"
         "             AND _dedup.start_time      = " + p + "start_time\n"
         "             AND _dedup.metadata_hash   = 'direct_observation'\n"
         "             AND _dedup.start_time >= ?\n"
         "             AND _dedup.start_time <  ?\n"
         "           LIMIT 1\n"
         "       ))";
}

// Both columns have to pass. If app_name compared without regard to case, "Slack" and "slack"
// would be twins with different texts, and one could not stand in for the other.
bool twinsShareTheirKeys(const db::Database& db) {
  return db.comparesAsBytes("usage", "app_name") && db.comparesAsBytes("usage", "start_time");
}

bool storesUtf8(const db::Database& db) {
  const json::TablePtr encoding = db.query("PRAGMA main.encoding");
  return !encoding->empty() && encoding->cell(0, 0).text == "UTF-8";
}

bool appNameIndexed(const db::Database& db) {
  // seqno 0 is an index's leading column, so an index on (app_name, start_time) counts and one on
  // (start_time, app_name) does not. A partial index is passed over because it covers just some of
  // the rows.
  return !db.query(
                "SELECT 1 FROM pragma_index_list('usage') AS l, pragma_index_info(l.name) AS i\n"
                "WHERE i.seqno = 0 AND i.name = 'app_name' AND l.partial = 0 LIMIT 1")
              ->empty();
}

bool startTimeIndexed(const db::Database& db) {
  return !db.query(
                "SELECT 1 FROM pragma_index_list('usage') AS l, pragma_index_xinfo(l.name) AS a\n"
                "WHERE l.partial = 0 AND a.seqno = 0 AND a.name = 'start_time' COLLATE NOCASE AND a.coll = 'BINARY'\n"
                "LIMIT 1")
              ->empty();
}

namespace {

// The LIKE pattern of a loosely written app name, for a stored name with its
// dots removed: lower case, without blanks and dots, and with the pattern's
// own characters escaped ("ESCAPE '\\'") so that "%" and "_" match only
// themselves.
std::string looseAppNamePattern(const std::string& typed) {
  // "VS Code" becomes "%vscode%", and "a_b" becomes "%a\_b%". Input made up of blanks and dots
  // gives "%%", which matches any name that is not NULL.
  std::string pattern = "%";
  for (char c : platform::toLower(typed)) {
    if (c == ' ' || c == '.') continue;
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

}  // namespace

std::string resolveAppName(const db::Database& db, const std::string& name) {
  // The exact match has to come first: a typed "Code" also fits "Xcode" loosely, and would resolve
  // to that if it had more recorded time.
  auto exact = db.query("SELECT app_name FROM usage WHERE app_name = ? LIMIT 1", {name});
  if (!exact->empty() && exact->cell(0, 0).isText()) return std::string(exact->cell(0, 0).text);

  auto loose = db.query(
      "SELECT app_name, SUM(duration_seconds) AS total\n"
      "FROM usage\n"
      "WHERE REPLACE(LOWER(app_name), '.', '') LIKE ? ESCAPE '\\'\n"
      "GROUP BY app_name\n"
      "ORDER BY total DESC\n"
      "LIMIT 1",
      {looseAppNamePattern(name)});
  if (!loose->empty() && loose->cell(0, 0).isText()) return std::string(loose->cell(0, 0).text);
  return name;
}

AppNameMatches appNamesMatching(const db::Database& db, const std::string& typed, size_t limit) {
  // The window count is taken after grouping but before LIMIT, so with 12 matching apps and a
  // limit of 5, each of the five rows carries 12. With a limit of 0 no row comes back and total
  // stays 0. The second sort key gives apps with equal time a fixed order.
  auto rows = db.query(
      "SELECT app_name, SUM(duration_seconds) AS total, COUNT(*) OVER () AS matches\n"
      "FROM usage\n"
      "WHERE stream_type = 'app_usage' AND app_name IS NOT NULL\n"
      "  AND REPLACE(LOWER(app_name), '.', '') LIKE ? ESCAPE '\\'\n"
      "GROUP BY app_name\n"
      "ORDER BY total DESC, app_name\n"
      "LIMIT ?",
      {looseAppNamePattern(typed), static_cast<int64_t>(limit)});
  AppNameMatches matches;
  for (size_t r = 0; r < rows->rowCount(); ++r) {
    const json::Cell name = rows->cell(r, 0);
    if (name.isText()) matches.names.emplace_back(name.text);
    if (r == 0 && rows->cell(r, 2).isInteger()) matches.total = rows->cell(r, 2).integer;
  }
  return matches;
}

std::string resolveAppNameOrGiven(const db::Database& db, const std::string& name) {
  try {
    return resolveAppName(db, name);
  } catch (const db::DatabaseError&) {
    return name;
  }
}

std::optional<LiveSession> readCurrentSession(const std::string& path) {
  auto text = platform::readFile(path);
  if (!text) return std::nullopt;
  return parseCurrentSession(*text);
}

std::optional<LiveSession> parseCurrentSession(std::string_view text) {
  auto parsed = json::parseOrNothing(text);
  if (!parsed || !parsed->isObject()) return std::nullopt;
  const json::Value* app = parsed->find("app_name");
  const json::Value* start = parsed->find("start_timestamp");
  if (app == nullptr || !app->isString()) return std::nullopt;
  // A JSON number only: booleans are not timestamps.
  if (start == nullptr || !(start->isInteger() || start->isReal())) return std::nullopt;
  const double ts = start->isInteger() ? static_cast<double>(start->asInteger()) : start->asReal();
  // Written as a negation so that NaN, which fails any ordering test, is refused along with zero
  // and negative values; isfinite then refuses infinity.
  if (!(ts > 0) || !std::isfinite(ts)) return std::nullopt;
  const json::Value* stream = parsed->find("stream_type");
  // A stream_type that is missing or of the wrong type falls back to the default, whereas a bad
  // app_name or start_timestamp discards the session.
  return LiveSession{app->asString(), ts, stream && stream->isString() ? stream->asString() : "app_usage"};
}

std::optional<LiveSession> liveSession(const std::string& start, const std::string& end,
                                       const std::string& sessionPath) {
  const std::string now = time::formatTimestamp(platform::currentInstant());
  // The range is half open: a moment equal to end is outside, one equal to start is inside. These
  // are text comparisons, so the bounds must be written in the form formatTimestamp gives.
  if (!(now < end) || now < start) return std::nullopt;
  auto session = readCurrentSession(sessionPath);
  if (!session) return std::nullopt;
  const std::string began = time::formatTimestamp(platform::instantFromUnixSeconds(session->startTimestamp));
  // Recorded rows are also selected by their start_time, so the live session follows the same
  // rule. With a range from midnight, a session begun at 23:50 adds nothing at 00:10, not even its
  // last ten minutes.
  if (began < start) return std::nullopt;
  return session;
}

double elapsedSeconds(const LiveSession& session) {
  return platform::unixSecondsFromInstant(platform::currentInstant()) - session.startTimestamp;
}

namespace {

void addLiveSession(json::Table& rows, std::string_view keyColumn, const std::string& key, double seconds) {
  const size_t k = rows.columnIndex(keyColumn);
  const size_t total = rows.columnIndex("total_seconds");
  // A table without the key column skips the search and goes on to the append below.
  for (size_t r = 0; k != json::Table::npos && r < rows.rowCount(); ++r) {
    const json::Cell c = rows.cell(r, k);
    if (c.isText() && c.text == key) {
      // A recorded 120.0 with 30 live seconds becomes 150.0; a NULL total counts as 0.
      // session_count is left as it was.
      if (total != json::Table::npos) rows.setReal(r, total, seconds + secondsOf(rows.cell(r, total)));
      return;
    }
  }
  // Columns not named below keep a default Value.
  std::vector<Value> row(rows.columnCount());
  for (size_t c = 0; c < rows.columnCount(); ++c) {
    const std::string& name = rows.columns()[c];
    if (name == keyColumn) row[c] = Value(key);
    else if (name == "total_seconds") row[c] = Value(seconds);
    else if (name == "session_count") row[c] = Value(int64_t{1});
  }
  rows.appendRow(row);
}

}  // namespace

void addLiveSessionToStreams(json::Table& rows, const std::string& streamType, double seconds) {
  addLiveSession(rows, "stream_type", streamType, seconds);
}

void addLiveSessionToApps(json::Table& rows, const std::string& appName, double seconds,
                          const std::function<json::TablePtr()>& recorded, size_t limit) {
  const size_t name = rows.columnIndex("app_name");
  bool listed = false;
  for (size_t r = 0; name != json::Table::npos && r < rows.rowCount() && !listed; ++r) {
    const json::Cell c = rows.cell(r, name);
    listed = c.isText() && c.text == appName;
  }
  // Example with a limit of 5: an app in sixth place with 300 recorded seconds and 60 live ones
  // must enter as 360 to be ranked fairly against the fifth. Entered as 60 it could wrongly drop
  // out.
  if (!listed) {
    const json::TablePtr past = recorded();
    const bool has = past && !past->empty();
    const json::Cell count = has ? past->cell(0, "session_count") : json::Cell{};
    std::vector<Value> row(rows.columnCount());
    for (size_t c = 0; c < rows.columnCount(); ++c) {
      const std::string& column = rows.columns()[c];
      if (column == "app_name") row[c] = Value(appName);
      else if (column == "total_seconds") row[c] = Value((has ? secondsOf(past->cell(0, "total_seconds")) : 0.0) + seconds);
      else if (column == "session_count") row[c] = Value(count.isInteger() && count.integer > 0 ? count.integer : int64_t{1});
    }
    rows.appendRow(row);
  } else {
    addLiveSession(rows, "app_name", appName, seconds);
  }
  // Sorting has to come before the cut; otherwise a newly appended row, being last, would be the
  // one removed whatever its total.
  sortByTotalSeconds(rows);
  if (rows.rowCount() > limit) rows.truncate(limit);
}

void sortByTotalSeconds(json::Table& rows) {
  const size_t total = rows.columnIndex("total_seconds");
  if (total == json::Table::npos) return;
  std::vector<double> key(rows.rowCount());
  for (size_t r = 0; r < key.size(); ++r) key[r] = secondsOf(rows.cell(r, total));
  // The strict comparison leaves equal totals in their previous order, so an appended row stays
  // behind a listed one with the same total.
  rows.stableSortRows([&](size_t a, size_t b) { return key[a] > key[b]; });
}

void sortByFixedOrder(json::Table& rows, const std::vector<std::string>& order, std::string_view key) {
  const size_t k = rows.columnIndex(key);
  if (k == json::Table::npos) return;
  // Rows start at one past the last position, so with three entries in the order an unknown or
  // non-text value gets 3 and sorts behind 0 to 2. If the order repeats a text, its first place
  // counts.
  std::vector<size_t> position(rows.rowCount(), order.size());
  for (size_t r = 0; r < position.size(); ++r) {
    const json::Cell c = rows.cell(r, k);
    for (size_t i = 0; c.isText() && i < order.size(); ++i) {
      if (order[i] == c.text) {
        position[r] = i;
        break;
      }
    }
  }
  rows.stableSortRows([&](size_t a, size_t b) { return position[a] < position[b]; });
}

}  // namespace velk::tools
