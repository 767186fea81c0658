// Query fragments and result merges shared by the usage tools.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "json/table.h"

namespace velk::tools {

// The duplicate rule as a condition to append to a WHERE part: a row stays
// when it is the tracker's own ("direct_observation") or when no tracker row
// with the same app_name and start_time lies in the range. Begins with
// "  AND (", holds two placeholders (range start, range end) and ends with
// ")", with no line break before or after. `alias` is how the query names
// usage ("" for FROM usage).
std::string dedupClause(std::string_view alias);
// The duplicate rule as a condition that people can paste into their own
// SQL over unaliased `usage` (raw_query): no placeholders, bounds wide
// enough for every stored timestamp, and the same rows kept as the tools keep.
std::string pastableDedupCondition();
// The same rule as a correlated NOT EXISTS: the plain statement of the rule,
// kept as the reference the fast form is checked against.
std::string referenceDedupClause(std::string_view alias);
// Whether every row the rule drops has a twin holding the very same app_name
// and start_time values, not merely equal ones: true when both columns of
// usage are text compared byte for byte, as the tracker writes them. The
// twin is kept, lies in the range (it has the dropped row's start_time) and
// in the same app, so it stands in for the dropped row wherever a statement
// reads only those two columns of it.
bool twinsShareTheirKeys(const db::Database& db);
// Whether the main database stores text as UTF-8: then the bytes a
// statement reads are the bytes SQLite compares, and byte order is the
// order it sorts text in under BINARY.
bool storesUtf8(const db::Database& db);
// Whether an index of usage (not a partial one) leads with start_time in
// the BINARY collation: then
// a statement finds a range's rows, and reads them newest or oldest first,
// without a scan of the table.
bool startTimeIndexed(const db::Database& db);
// Whether an index of usage (not a partial one) leads with app_name: then
// SQLite may group by app_name along it, and apps with equal totals come in
// name order, where grouping by sorting hands them on last name first.
bool appNameIndexed(const db::Database& db);

// The stored app_name for a loosely written one: exact match first, then the
// stored name that contains it (case-insensitive, blanks of the input and
// dots of both ignored, "%" and "_" taken literally) with the most recorded
// time; else the name unchanged. Throws DatabaseError.
std::string resolveAppName(const db::Database& db, const std::string& name);
// The same, but a database failure gives back the name unchanged.
std::string resolveAppNameOrGiven(const db::Database& db, const std::string& name);

// App names (app_usage rows) that a loosely written `typed` matches by the
// rule of resolveAppName, most recorded time first, at most `limit` of them;
// `total` counts every match. An empty `typed` matches every app. Throws
// DatabaseError.
struct AppNameMatches {
  std::vector<std::string> names;
  int64_t total = 0;
};
AppNameMatches appNamesMatching(const db::Database& db, const std::string& typed, size_t limit);

// The session the tracker has not written to the database yet.
struct LiveSession {
  std::string appName;
  double startTimestamp = 0;  // Unix seconds, > 0
  std::string streamType;     // "app_usage" unless the file says otherwise
};

// Reads the session file; nothing when it is absent, unreadable, torn or
// holds wrongly typed values.
std::optional<LiveSession> readCurrentSession(const std::string& path);
// The same for the file's text.
std::optional<LiveSession> parseCurrentSession(std::string_view text);

// The live session when the range holds the present moment and the session
// began inside the range (a session that began before it is ignored whole).
// The file is read only when the range holds the present.
std::optional<LiveSession> liveSession(const std::string& start, const std::string& end,
                                       const std::string& sessionPath);

// Seconds the session has been running, from the clock at the call.
double elapsedSeconds(const LiveSession& session);

// Adds seconds to the first row of that stream_type, or appends a row
// {stream_type, total_seconds: seconds, session_count: 1}. Order unchanged.
void addLiveSessionToStreams(json::Table& rows, const std::string& streamType, double seconds);
// Folds the live session into a top list of at most `limit` apps. A listed
// app's row gains the seconds. An app not listed would be misstated by the
// live seconds alone, so its row is its recorded figures in the list's own
// range and filters (`recorded`, asked only then: at most one row of
// app_name, total_seconds, session_count) plus the seconds, with a count of
// 1 when nothing is recorded. Then sortByTotalSeconds, cut to `limit`.
void addLiveSessionToApps(json::Table& rows, const std::string& appName, double seconds,
                          const std::function<json::TablePtr()>& recorded, size_t limit);

// Stable sort by total_seconds, largest first; non-real values count 0.
void sortByTotalSeconds(json::Table& rows);
// Stable sort by the position of each row's `key` text in `order`; rows
// whose value is not in the list go last.
void sortByFixedOrder(json::Table& rows, const std::vector<std::string>& order, std::string_view key);

}  // namespace velk::tools
