#include "time/range.h"

#include "platform/text.h"

namespace velk::time {

using platform::CalendarUnit;
using platform::Instant;

namespace {

// Count-and-unit specifiers: a signed decimal count followed by d, w, m or y.
std::optional<Instant> countAndUnit(const std::string& spec, Instant now, bool& applies) {
  applies = false;
  if (spec.size() < 2) return std::nullopt;
  CalendarUnit unit;
  switch (spec.back()) {
    case 'd': unit = CalendarUnit::Day; break;
    case 'w': unit = CalendarUnit::Week; break;
    case 'm': unit = CalendarUnit::Month; break;
    case 'y': unit = CalendarUnit::Year; break;
    default: return std::nullopt;
  }
  int64_t count = 0;
  if (!platform::parseInt64(std::string_view(spec).substr(0, spec.size() - 1), count)) return std::nullopt;
  applies = true;
  // The minimum 64-bit count cannot be negated; like any count beyond what
  // the calendar can add, it leaves the start at now.
  if (count == INT64_MIN) return std::nullopt;
  return platform::addUnits(now, unit, -count);
}

}  // namespace

std::optional<Instant> parseLocalDate(std::string_view text) {
  static const char* const kPatterns[] = {"yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd"};
  for (const char* p : kPatterns) {
    if (auto d = platform::parseInstant(text, p)) return d;
  }
  return std::nullopt;
}

std::string formatTimestamp(Instant at) { return platform::formatInstant(at, kTimestampPattern); }

TimeRange resolveRange(const std::optional<std::string>& since, const std::optional<std::string>& until) {
  return resolveRange(since, until, platform::currentInstant());
}

TimeRange resolveRange(const std::optional<std::string>& since, const std::optional<std::string>& until,
                       Instant now) {
  std::optional<Instant> end;
  if (until) end = parseLocalDate(*until);
  if (!end) {
    auto today = platform::startOfDay(now);
    std::optional<Instant> tomorrow = today ? platform::addUnits(*today, CalendarUnit::Day, 1) : std::nullopt;
    end = tomorrow ? *tomorrow : now;
  }

  const std::string spec = platform::toLower(platform::trimBlanksAndTabs(since.value_or("7d")));
  std::optional<Instant> start;
  if (spec == "today") {
    start = platform::startOfDay(now);
  } else if (spec == "yesterday") {
    auto back = platform::addUnits(now, CalendarUnit::Day, -1);
    start = platform::startOfDay(back ? *back : now);
  } else if (spec == "this_week") {
    start = platform::startOfWeek(now);
  } else if (spec == "this_month") {
    start = platform::startOfMonth(now);
  } else if (spec == "this_year") {
    start = platform::startOfYear(now);
  } else if (spec == "all") {
    start = 0.0;
  } else {
    bool applies = false;
    start = countAndUnit(spec, now, applies);
    if (!applies) {
      start = parseLocalDate(spec);
      if (!start) {
        start = platform::addUnits(now, CalendarUnit::Day, -7);
      }
    }
  }
  return TimeRange{formatTimestamp(start ? *start : now), formatTimestamp(*end)};
}

}  // namespace velk::time
