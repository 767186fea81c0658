#include "tools/frame.h"

#include "platform/json_io.h"
#include "platform/text.h"
#include "tools/fragments.h"

namespace velk::tools {

TimeRange resolveNoted(Arguments args, const std::optional<std::string>& since, const std::optional<std::string>& until,
                       const char* sinceKey, const char* untilKey, platform::Instant now) {
  time::RangeFallbacks fallbacks;
  TimeRange range = time::resolveRange(since, until, now, &fallbacks);
  if (fallbacks.since) {
    std::string text = std::string(sinceKey) + ": " + describeGiven(Value(*since)) + " is not a range";
    std::vector<std::string_view> keywords(std::begin(time::kRangeKeywords), std::end(time::kRangeKeywords));
    if (auto near = platform::nearestName(platform::trimBlanksAndTabs(*since), keywords, 2)) {
      text += " (did you mean " + *near + "?)";
    } else {
      text += " (ranges: today, yesterday, this_week, this_month, this_year, all, 7d, 2w, 1m, 1y, yyyy-MM-dd)";
    }
    args.note(text + "; used 7d, from " + range.start);
  }
  if (fallbacks.until) {
    args.note(std::string(untilKey) + ": " + describeGiven(Value(*until)) +
              " is not a date (yyyy-MM-dd, optionally THH:mm or THH:mm:ss); used the end of today, " + range.end);
  }
  return range;
}

TimeRange rangeArg(Arguments args, const char* defaultSince, const char* sinceKey, const char* untilKey) {
  std::optional<std::string> since = stringArg(args, sinceKey);
  if (!since && defaultSince) since = defaultSince;
  return resolveNoted(args, since, stringArg(args, untilKey), sinceKey, untilKey, platform::currentInstant());
}

Value rangeValue(const TimeRange& range) {
  return Value(Object{{"start", Value(range.start)}, {"end", Value(range.end)}});
}

Value optionalText(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

Sql& Sql::dedup(const TimeRange& range, std::string_view alias) {
  text_ += dedupClause(alias);
  params_.emplace_back(range.start);
  params_.emplace_back(range.end);
  return *this;
}

std::optional<std::string> appFilterArg(Arguments args, const Database& db) {
  const std::optional<std::string> given = stringArg(args, "app_name");
  if (!given || given->empty()) return std::nullopt;
  return resolveAppNameOrGiven(db, *given);
}

double secondsOf(const json::Cell& c) { return c.isReal() ? c.real : 0.0; }

Value firstRowOrEmpty(const json::TablePtr& rows) {
  if (!rows || rows->empty()) return Value(Object{});
  return Value(rows->rowObject(0));
}

Sql usageInRange(std::string_view select, const TimeRange& range) {
  Sql sql(select);
  sql.add("FROM usage\nWHERE start_time >= ? AND start_time < ?", {range.start, range.end});
  return sql;
}

double dayDivisor(const json::Cell& days) {
  return days.isInteger() && days.integer > 1 ? static_cast<double>(days.integer) : 1.0;
}

void addAverage(json::Table& rows, std::string column, const std::function<double(size_t)>& divisor) {
  const size_t average = rows.addColumn(std::move(column));
  const size_t total = rows.columnIndex("total_seconds");
  for (size_t r = 0; r < rows.rowCount(); ++r) {
    const double seconds = total == json::Table::npos ? 0.0 : secondsOf(rows.cell(r, total));
    rows.setReal(r, average, seconds / divisor(r));
  }
}

json::TablePtr totalsPerObservedDay(const Database& db, const TimeRange& range, std::string_view group,
                                    std::string_view tail, std::string average) {
  json::TablePtr rows = Sql()
                            .add("SELECT ")
                            .add(group)
                            .add(",\n"
                                 "       SUM(duration_seconds) AS total_seconds,\n"
                                 "       COUNT(*) AS session_count,\n"
                                 "       COUNT(DISTINCT date(start_time)) AS days_observed\n"
                                 "FROM usage\n"
                                 "WHERE start_time >= ? AND start_time < ?\n",
                                 {range.start, range.end})
                            .dedup(range)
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
  if (!text) return "{\"error\": \"Failed to serialize result\"}";
  return std::move(*text);
}

}  // namespace velk::tools
