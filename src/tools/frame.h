// The frame every tool handler shares: read the range, build a statement
// from fixed pieces while collecting its parameters in placeholder order,
// run it, and serialise the result dictionary.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "json/json.h"
#include "json/table.h"
#include "time/range.h"
#include "tools/args.h"

namespace velk::tools {

using db::Database;
using db::SQLValue;
using json::Object;
using json::Value;
using time::TimeRange;

// The range of `since` (or `defaultSince` when the argument is absent; null
// leaves resolveRange's own default) and `until`.
TimeRange rangeArg(Arguments args, const char* defaultSince = nullptr, const char* sinceKey = "since",
                   const char* untilKey = "until");

// How the notice about a range whose start is not before its end begins.
inline constexpr const char* kEmptyRangeNotice = "the range is empty";

// resolveRange at `now`, with a notice for each given text it could not read
// (named by `sinceKey` and `untilKey`).
TimeRange resolveNoted(Arguments args, const std::optional<std::string>& since, const std::optional<std::string>& until,
                       const char* sinceKey, const char* untilKey, platform::Instant now);

// {"start", "end"}: how results echo their range.
Value rangeValue(const TimeRange& range);

// The text, or JSON null when absent: how results echo an optional argument.
Value optionalText(const std::optional<std::string>& text);

// One statement under construction. Pieces are fixed texts of the handler;
// caller values only ever enter as bound parameters.
class Sql {
 public:
  Sql() = default;
  explicit Sql(std::string_view piece) { text_ += piece; }

  Sql& add(std::string_view piece) {
    text_ += piece;
    return *this;
  }
  // A piece with placeholders and the values bound to them, in order.
  Sql& add(std::string_view piece, std::initializer_list<SQLValue> values) {
    text_ += piece;
    params_.insert(params_.end(), values);
    return *this;
  }
  Sql& bind(SQLValue v) {
    params_.push_back(std::move(v));
    return *this;
  }
  // Marks the statement as one that reads the range of usage, as dedup()
  // does, for one that has no duplicate condition (see run()).
  Sql& readsRange(const TimeRange& range) {
    range_ = range;
    return *this;
  }
  // The duplicate-suppressing condition for the range, for `usage` read
  // under `alias` ("" when unaliased). The statement is then known to read
  // that range of usage (see run()).
  Sql& dedup(const TimeRange& range, std::string_view alias = "");

  const std::string& text() const { return text_; }
  const std::vector<SQLValue>& params() const { return params_; }
  // Runs the statement. One that reads a range of usage (dedup()) holding
  // at least half of the table, by the time between its first and last
  // start_time, reads usage without its indexes ("FROM usage" and
  // "FROM usage u" pieces gain NOT INDEXED) unless it narrows the rows to
  // one app ("app_name = ?"), groups by app ("GROUP BY app_name") or orders
  // by start_time ("ORDER BY start_time"), where an index serves it and
  // decides the order in which equal values come: without statistics
  // SQLite takes any start_time
  // range for a narrow one and walks the index, fetching every row by its
  // rowid, which over most of the table costs a third more than reading
  // the table itself. The rows and their order are the same either way.
  json::TablePtr run(const Database& db) const;
  // The same, handing the rows out one at a time (Database::eachRow).
  void each(const Database& db, const std::function<void(const db::RowCells&)>& onRow) const;

 private:
  std::string text_;
  std::vector<SQLValue> params_;
  std::optional<TimeRange> range_;

  // The text run() runs on `db`.
  std::string textFor(const Database& db) const;
};

// The stored app name to filter on, from the optional `app_name` argument:
// nothing when it is absent or empty. An empty name would otherwise match
// every app loosely and silently filter on the one with the most time.
// A name that matches no recorded app is noticed, with the nearest names.
std::optional<std::string> appFilterArg(Arguments args, const Database& db);
// The stored name for a given one, as appFilterArg resolves it and with its
// notice; a database failure gives back the name unchanged.
std::string resolveAppNoted(Arguments args, const Database& db, const std::string& given);
// Up to `count` recorded app names closest to a loosely typed one (a few
// edits from some part of the name, dots and blanks ignored), nearest first.
std::vector<std::string> nearestAppNames(const Database& db, const std::string& typed, size_t count);

// A cell's seconds: its value when it is a floating-point number, else 0.
double secondsOf(const json::Cell& c);
// The first row as a dictionary, or an empty one when there is none.
Value firstRowOrEmpty(const json::TablePtr& rows);

// The calendar keys of an unaliased usage row's start, exactly as
// date(start_time), CAST(strftime('%H', start_time) AS INTEGER) and
// CAST(strftime('%w', start_time) AS INTEGER) give them for every value, but
// answered from the characters where the text is a plain timestamp (the
// date functions parse, compute a Julian day and format again per row;
// see db/time_keys.h).
#define VELK_START_DAY "COALESCE(velk_day(start_time), date(start_time))"
#define VELK_START_HOUR "COALESCE(velk_hour(start_time), CAST(strftime('%H', start_time) AS INTEGER))"
#define VELK_START_WEEKDAY "COALESCE(velk_weekday(start_time), CAST(strftime('%w', start_time) AS INTEGER))"

// Whether [range.start, range.end) holds every start_time of usage, or at
// least half of the time between the first and the last, as found at the
// two ends of an index on start_time; false without such an index (finding
// the ends would read the whole table), and for the half when the ends are
// not dates.
bool rangeHoldsMostOfUsage(const Database& db, const TimeRange& range);

// `select` followed by "FROM usage\nWHERE start_time >= ? AND start_time < ?",
// the two bounds already bound: the head most usage statements share.
Sql usageInRange(std::string_view select, const TimeRange& range);

// A count of days as a divisor: the integer when it is at least 1, else 1.
double dayDivisor(const json::Cell& days);
// Adds `column` = total_seconds / divisor(row) to every row.
void addAverage(json::Table& rows, std::string column, const std::function<double(size_t)>& divisor);

// The range's sessions in groups, counting each session once: `group` (a
// fixed select item over a usage row, naming its column: "... AS weekday"),
// total_seconds, session_count, days_observed (the days with a session in
// the group), then `average`: total_seconds per observed day. `tail`
// (after "FROM ...") groups by that column and orders.
json::TablePtr totalsPerObservedDay(const Database& db, const TimeRange& range, std::string_view group,
                                    std::string_view tail, std::string average);

// The result dictionary with `range` added, serialised.
std::string serializeWithRange(const TimeRange& range, Object fields);

// Pretty-printed JSON with sorted keys and escaped forward slashes; the fixed
// text {"error": "Failed to serialize result"} if it cannot be written.
std::string serializeResult(const Value& result);

}  // namespace velk::tools
