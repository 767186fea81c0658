/*
 * Turns tool arguments into time ranges and app names, runs usage queries over those ranges, and
 * writes the results as JSON. Where a range or app name cannot be used as given, the code carries
 * on with a fallback or an empty answer and leaves a note in the arguments saying so. Sql gathers
 * statement text and parameters side by side; its dedup step also remembers the range, and run and
 * each use that to decide whether SQLite should scan the table instead of using an index. Averages
 * per day are computed after the query, from total and day columns looked up by name.
 */
#include "tools/frame.h"

#include <algorithm>

#include "json/json_io.h"
#include "platform/text.h"
#include "tools/fragments.h"
#include "tools/grouping.h"

namespace velk::tools {

namespace {

std::string rangeWordList() {
  std::string out;
  for (const char* word : time::kRangeKeywords) out += (out.empty() ? "" : ", ") + std::string(word);
  return out;
}

}  // namespace

TimeRange resolveNoted(Arguments args, const std::optional<std::string>& since, const std::optional<std::string>& until,
                       const char* sinceKey, const char* untilKey, platform::Instant now) {
  time::RangeFallbacks fallbacks;
  TimeRange range = time::resolveRange(since, until, now, &fallbacks);
  // The optionals are dereferenced on the strength of these flags, so resolveRange may set a flag
  // for an end only if that end was given.
  if (fallbacks.since && fallbacks.sinceInvalidDate) {
    args.note(std::string(sinceKey) + ": " + describeGiven(Value(*since)) + " is not a valid date; used 7d, from " +
              range.start);
  } else if (fallbacks.since) {
    std::string text = std::string(sinceKey) + ": " + describeGiven(Value(*since)) + " is not a range";
    std::vector<std::string_view> keywords(std::begin(time::kRangeKeywords), std::end(time::kRangeKeywords));
    // The note offers either the one close keyword or the full list of accepted forms, not both.
    if (auto near = platform::nearestName(platform::trimBlanksAndTabs(*since), keywords, 2)) {
      text += " (did you mean " + *near + "?)";
    } else {
      text += " (ranges: " + rangeWordList() + ", 7d, 2w, 1m, 1y, yyyy-MM-dd)";
    }
    args.note(text + "; used 7d, from " + range.start);
  }
  if (fallbacks.until) {
    args.note(std::string(untilKey) + ": " + describeGiven(Value(*until)) +
              (fallbacks.untilInvalidDate ? " is not a valid date" : " is not a date or a range word") +
              " (yyyy-MM-dd, optionally THH:mm or THH:mm:ss; or " + rangeWordList() + "); used " + range.end);
  }
  // This is independent of the fallbacks above: two valid dates in the wrong order get this note
  // alone, while bad input can lead to as many as three notes in one call.
  if (fallbacks.empty) {
    args.note(std::string(kEmptyRangeNotice) + " because its start " + range.start + " is not before its end " +
              range.end + " (" + sinceKey + " names the start, " + untilKey + " the end)");
  }
  return range;
}

TimeRange rangeArg(Arguments args, const char* defaultSince, const char* sinceKey, const char* untilKey) {
  std::optional<std::string> since = stringArg(args, sinceKey);
  // The default replaces an absent argument, not an invalid one; invalid text goes on to
  // resolveNoted, which explains the fallback. With a null defaultSince, the absent start is
  // passed on as it is.
  if (!since && defaultSince) since = defaultSince;
  return resolveNoted(args, since, stringArg(args, untilKey), sinceKey, untilKey, platform::currentInstant());
}

Value rangeValue(const TimeRange& range) {
  return Value(Object{{"start", Value(range.start)}, {"end", Value(range.end)}});
}

Value optionalText(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Call this at the point in the chain where the clause belongs, since parameters are matched by
// position: after a WHERE on the range, the list reads start, end, start, end. Setting range_ is
// also what lets textFor consider a table scan; without a dedup step the text runs unchanged.
Sql& Sql::dedup(const TimeRange& range, std::string_view alias) {
  text_ += dedupClause(alias);
  params_.emplace_back(range.start);
  params_.emplace_back(range.end);
  range_ = range;
  return *this;
}

json::TablePtr Sql::run(const Database& db) const { return db.query(textFor(db), params_); }

void Sql::each(const Database& db, const std::function<void(const db::RowCells&)>& onRow) const {
  db.eachRow(textFor(db), params_, onRow);
}

std::string Sql::textFor(const Database& db) const {
  // Reading most of a table through an index costs a separate lookup for many rows, so a plain
  // scan is cheaper. Statements that filter or group by app_name, or order by start_time, keep
  // their text because an index can serve them. These are literal searches, so a query spelled
  // differently is not recognised. The range test comes last because it queries the database.
  if (!range_ || text_.find("app_name = ?") != std::string::npos ||
      text_.find("GROUP BY app_name") != std::string::npos || text_.find("ORDER BY start_time") != std::string::npos ||
      !rangeHoldsMostOfUsage(db, *range_)) {
    return text_;
  }
  std::string text = text_;
  for (const std::string_view piece : {std::string_view("FROM usage\n"), std::string_view("FROM usage u\n")}) {
    // The words go in before the line break that ends each piece, so "FROM usage" becomes "FROM
    // usage NOT INDEXED" on the same line. The 12 is the length of the inserted text with its
    // leading blank, and moves the search past it. Another alias, such as _dedup, matches neither
    // piece.
    for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size() + 12) {
      text.insert(at + piece.size() - 1, " NOT INDEXED");
    }
  }
  return text;
}

// The share is an estimate by time, not a count of rows. The smallest and largest start_time are
// fetched in separate subqueries because SQLite can answer a lone min or max from one end of an
// index.
bool rangeHoldsMostOfUsage(const Database& db, const TimeRange& range) {
  // Only an index whose first column is start_time in the column's own
  // collation finds the two ends without reading the table.
  if (!db.comparesAsBytes("usage", "start_time") || !startTimeIndexed(db)) return false;
  // Every start time, or (where the ends are dates) half the time between
  // the first and the last.
  const json::TablePtr share = db.query(
      "SELECT lo >= ?1 AND hi < ?2,\n"
      "       (julianday(min(?2, hi)) - julianday(max(?1, lo))) / (julianday(hi) - julianday(lo))\n"
      "FROM (SELECT (SELECT min(start_time) FROM usage) AS lo, (SELECT max(start_time) FROM usage) AS hi)",
      {range.start, range.end});
  if (share->empty()) return false;
  const json::Cell whole = share->cell(0, 0);
  const json::Cell part = share->cell(0, 1);
  // With data from 1 to 11 January, a range from 4 to 20 January covers 7 of 10 days, 0.7, and
  // passes; one starting on 8 January covers 0.3 and does not. An empty table gives NULL in both
  // cells, hence false. If all rows share one start_time, the division yields NULL and the first
  // test alone decides.
  return (whole.isInteger() && whole.integer == 1) || (part.isReal() && part.real >= 0.5);
}

namespace {

// The fewest edits that turn `typed` into some stretch of `text` (edits
// outside that stretch are free): how far a typed name is from the part of
// a stored name it was meant to be ("slak" is one edit from com.tinyspeck.slackmacgap).
size_t distanceToSomeStretch(std::string_view typed, std::string_view text) {
  std::vector<size_t> previous(typed.size() + 1);
  std::vector<size_t> current(typed.size() + 1);
  // previous[i] holds the fewest edits between the first i typed characters and a stretch ending
  // at the current point in text. Before any text is read, that means dropping all i characters.
  for (size_t i = 0; i <= typed.size(); ++i) previous[i] = i;
  size_t best = previous[typed.size()];
  for (char c : text) {
    // Zero here lets a stretch begin at any character for free, and taking the minimum over all
    // rows below lets it end anywhere. For "slak" against "slack", s, l and a match, the extra c
    // costs 1, and k matches, so the result is 1.
    current[0] = 0;
    for (size_t i = 1; i <= typed.size(); ++i) {
      const size_t substitute = previous[i - 1] + (typed[i - 1] == c ? 0 : 1);
      current[i] = std::min({substitute, previous[i] + 1, current[i - 1] + 1});
    }
    best = std::min(best, current[typed.size()]);
    std::swap(previous, current);
  }
  return best;
}

}  // namespace

std::vector<std::string> nearestAppNames(const Database& db, const std::string& typed, size_t count) {
  std::string wanted;
  for (char c : platform::toLower(typed)) {
    if (c != ' ' && c != '.') wanted += c;
  }
  // An empty name would be at distance 0 from every stored name and so suggest all of them.
  if (wanted.empty()) return {};
  // Most recorded time first, so that among equally near names the one
  // the person uses most is offered first.
  json::TablePtr rows = db.query(
      "SELECT app_name FROM usage WHERE stream_type = 'app_usage' AND app_name IS NOT NULL GROUP BY app_name "
      "ORDER BY SUM(duration_seconds) DESC "
      "LIMIT 5000");
  // One edit is allowed for each three characters, but at least one: 2 characters allow 1, 6 allow
  // 2, 9 allow 3.
  const size_t allowed = std::max<size_t>(1, wanted.size() / 3);
  std::vector<std::pair<size_t, std::string>> near;
  for (size_t r = 0; r < rows->rowCount(); ++r) {
    const json::Cell name = rows->cell(r, 0);
    if (!name.isText()) continue;
    std::string plain;
    // Stored names lose their dots but keep their blanks, as in the LIKE search. A typed "vs code"
    // is therefore compared as "vscode" with "vs code" and is one edit away.
    for (char c : platform::toLower(name.text)) {
      if (c != '.') plain += c;
    }
    const size_t d = distanceToSomeStretch(wanted, plain);
    if (d <= allowed) near.emplace_back(d, std::string(name.text));
  }
  // The sort must be stable, or the order by recorded time from the query would be lost among
  // equal distances.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (size_t i = 0; i < near.size() && i < count; ++i) out.push_back(near[i].second);
  return out;
}

std::string resolveAppNoted(Arguments args, const Database& db, const std::string& given) {
  try {
    const std::string name = resolveAppName(db, given);
    // resolveAppName returns the given text both for an exact match and for no match at all, so an
    // unchanged name needs this second query to tell the two apart.
    if (name != given || !db.query("SELECT 1 FROM usage WHERE app_name = ? LIMIT 1", {given})->empty()) return name;
    std::string text = "app_name: no recorded app matches " + describeGiven(Value(given));
    const std::vector<std::string> near = nearestAppNames(db, given, 3);
    for (size_t i = 0; i < near.size(); ++i) {
      // One suggestion reads "(did you mean A?)", three read "(did you mean A, B or C?)".
      text += (i == 0 ? " (did you mean " : i + 1 == near.size() ? " or " : ", ") + near[i];
    }
    if (!near.empty()) text += "?)";
    args.note(text + "; the answer holds no rows for it");
    // The unmatched name is still returned, so the caller's filter selects nothing rather than
    // being dropped and selecting every app.
    return name;
  } catch (const db::DatabaseError&) {
    // A failure in any of the queries above ends here without a note, since the note is added
    // after the last of them.
    return given;
  }
}

std::optional<std::string> appFilterArg(Arguments args, const Database& db) {
  const std::optional<std::string> given = stringArg(args, "app_name");
  // An empty app_name means no filter, the same as an absent one. Passed on, it would match every
  // name loosely and resolve to a single app.
  if (!given || given->empty()) return std::nullopt;
  return resolveAppNoted(args, db, *given);
}

// Integer cells count as 0 as well, so a total has to arrive as a real to be included.
double secondsOf(const json::Cell& c) { return c.isReal() ? c.real : 0.0; }

Value firstRowOrEmpty(const json::TablePtr& rows) {
  if (!rows || rows->empty()) return Value(Object{});
  return Value(rows->rowObject(0));
}

// The line break straight after usage matters: textFor looks for it when it inserts NOT INDEXED.
Sql usageInRange(std::string_view select, const TimeRange& range) {
  Sql sql(select);
  sql.add("FROM usage\nWHERE start_time >= ? AND start_time < ?", {range.start, range.end});
  return sql;
}

// Zero, NULL or non-integer day counts give 1, so the division in addAverage cannot be by zero.
double dayDivisor(const json::Cell& days) {
  return days.isInteger() && days.integer > 1 ? static_cast<double>(days.integer) : 1.0;
}

// The divisor is asked once per row, by row number, and must not return 0. A total of 5400 with a
// divisor of 3 gives 1800; without a total_seconds column the averages are 0.
void addAverage(json::Table& rows, std::string column, const std::function<double(size_t)>& divisor) {
  const size_t average = rows.addColumn(std::move(column));
  const size_t total = rows.columnIndex("total_seconds");
  for (size_t r = 0; r < rows.rowCount(); ++r) {
    const double seconds = total == json::Table::npos ? 0.0 : secondsOf(rows.cell(r, total));
    rows.setReal(r, average, seconds / divisor(r));
  }
}

// group has to end in " AS " and a name, because that name is cut out and used as the grouping
// key. The last " AS " is taken, so one inside a CAST does no harm: "CAST(x AS TEXT) AS y" gives
// "y".
json::TablePtr totalsPerObservedDay(const Database& db, const TimeRange& range, std::string_view group,
                                    std::string_view tail, std::string average) {
  // Totals per group and day first, then per group: each (group, day) row
  // is one observed day of its group, and a NULL day counts in none, as with
  // COUNT(DISTINCT date(start_time)) over the rows; the distinct set of days
  // per group is not needed. The group stays a key of each row: for some
  // stored texts the date functions give a day and a weekday that do not
  // match (a fraction that rounds past midnight, hour 24), so it cannot be
  // derived from the day.
  const std::string_view alias = group.substr(group.rfind(" AS ") + 4);
  // In memory where it can be (grouping.h): one pass, no sort.
  const Sql perRow = Sql("SELECT ")
                         .add(group)
                         .add(", " VELK_START_DAY " AS day, duration_seconds\n"
                              "FROM usage\n"
                              "WHERE start_time >= ? AND start_time < ?\n",
                              {range.start, range.end})
                         .dedup(range);
  const std::vector<Total> totals = {{"total_seconds", Aggregate::sum}, {"session_count", Aggregate::count}};
  // An empty result means the in-memory way is not available for this query, and the SQL below
  // does the grouping instead.
  if (auto perDay = totalsInMemoryWherePossible(db, perRow, {std::string(alias), "day"}, totals)) {
    json::TablePtr rows = foldBySecondKey(**perDay, totals, "days_observed");
    const size_t days = rows->columnIndex("days_observed");
    addAverage(*rows, std::move(average), [&](size_t r) { return dayDivisor(rows->cell(r, days)); });
    return rows;
  }
  // A group with one day of 600 seconds in 2 sessions and another of 300 seconds in 1 comes out as
  // 900 seconds, 3 sessions and 2 days, so the average is 450. Rows with a NULL day add to the
  // totals but not to days_observed.
  json::TablePtr rows = Sql()
                            .add("WITH days AS (\n  SELECT ")
                            .add(group)
                            .add(",\n"
                                 "         " VELK_START_DAY " AS day,\n"
                                 "         SUM(duration_seconds) AS total_seconds,\n"
                                 "         COUNT(*) AS session_count\n"
                                 "  FROM usage\n"
                                 "  WHERE start_time >= ? AND start_time < ?\n",
                                 {range.start, range.end})
                            .dedup(range)
                            .add("\n  GROUP BY ")
                            .add(alias)
                            .add(", day\n)\nSELECT ")
                            .add(alias)
                            .add(",\n"
                                 "       SUM(total_seconds) AS total_seconds,\n"
                                 "       SUM(session_count) AS session_count,\n"
                                 "       COUNT(day) AS days_observed\n"
                                 "FROM days")
                            .add(tail)
                            .run(db);
  const size_t days = rows->columnIndex("days_observed");
  addAverage(*rows, std::move(average), [&](size_t r) { return dayDivisor(rows->cell(r, days)); });
  return rows;
}

std::string serializeWithRange(const TimeRange& range, Object fields) {
  fields.emplace("range", rangeValue(range));
  return serializeResult(Value(std::move(fields)));
}

std::string serializeResult(const Value& result) {
  auto text = json::write(result, json::WriteOptions{.pretty = true, .escapeSlashes = true});
  // The fallback is a fixed text that is itself valid JSON, so a caller can parse the answer even
  // when writing fails.
  if (!text) return "{\"error\": \"Failed to serialize result\"}";
  return std::move(*text);
}

}  // namespace velk::tools
