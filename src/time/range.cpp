#include "time/range.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <utility>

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
  auto moved = platform::addUnits(now, unit, -count);
  // Past the calendar's own range the move can come out on the wrong side of
  // now; it then means "before (or after) everything".
  if (moved && ((count > 0 && *moved > now) || (count < 0 && *moved < now))) {
    moved = count > 0 ? -std::numeric_limits<Instant>::infinity() : std::numeric_limits<Instant>::infinity();
  }
  return moved;
}

}  // namespace

std::optional<Instant> parseLocalDate(std::string_view text) {
  // Each pattern has a fixed width (four-digit years only); a text of another
  // length, such as the year 10000, matches none of them.
  static const std::pair<const char*, size_t> kPatterns[] = {
      {"yyyy-MM-dd'T'HH:mm:ss", 19}, {"yyyy-MM-dd'T'HH:mm", 16}, {"yyyy-MM-dd", 10}};
  for (const auto& [pattern, width] : kPatterns) {
    if (text.size() != width) continue;
    if (auto d = platform::parseInstant(text, pattern)) return d;
  }
  return std::nullopt;
}

std::string formatTimestamp(Instant at) {
  // Timestamps are compared as text, which orders them correctly only in the
  // four-digit years 0001..9999; an instant outside (a huge count, "5000y")
  // is held at the nearest end, so a range still starts before all data or
  // ends after it. Beyond the calendar's own range formatting would fail.
  // The bounds are 0001-01-03 and 9999-12-30 UTC: inside years 1 and 9999 in
  // every time zone and in both the Julian and the Gregorian calendar.
  constexpr Instant kFirst = -62135424000000.0;
  constexpr Instant kLast = 253402128000000.0;
  if (!(at >= kFirst)) return "0001-01-01T00:00:00";
  if (at > kLast) return "9999-12-31T23:59:59";
  return platform::formatInstant(at, kTimestampPattern);
}

TimeRange resolveRange(const std::optional<std::string>& since, const std::optional<std::string>& until) {
  return resolveRange(since, until, platform::currentInstant());
}

namespace {

// A named period: its first moment and the first moment after it.
struct Period {
  std::optional<Instant> start;
  std::optional<Instant> end;
};

std::optional<Instant> moved(const std::optional<Instant>& from, CalendarUnit unit, int64_t amount) {
  return from ? platform::addUnits(*from, unit, amount) : std::nullopt;
}

// The period a range word names at `now`; nothing for any other text. A
// bound the calendar cannot compute stays empty.
std::optional<Period> namedPeriod(const std::string& word, Instant now) {
  const auto today = platform::startOfDay(now);
  if (word == "today") return Period{today, moved(today, CalendarUnit::Day, 1)};
  if (word == "yesterday") return Period{moved(today, CalendarUnit::Day, -1), today};
  const auto week = platform::startOfWeek(now);
  if (word == "this_week") return Period{week, moved(week, CalendarUnit::Week, 1)};
  if (word == "last_week") return Period{moved(week, CalendarUnit::Week, -1), week};
  const auto month = platform::startOfMonth(now);
  if (word == "this_month") return Period{month, moved(month, CalendarUnit::Month, 1)};
  if (word == "last_month") return Period{moved(month, CalendarUnit::Month, -1), month};
  const auto year = platform::startOfYear(now);
  if (word == "this_year") return Period{year, moved(year, CalendarUnit::Year, 1)};
  if (word == "last_year") return Period{moved(year, CalendarUnit::Year, -1), year};
  if (word == "all") return Period{0.0, std::nullopt};
  return std::nullopt;
}

}  // namespace

bool looksLikeDate(std::string_view text) {
  // yyyy-MM-dd, then optionally THH:mm and :ss, any T case: the shape of the
  // accepted texts whatever their digits.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char want = kShape[i];
    const bool ok = want == 'd' ? (c >= '0' && c <= '9') : want == 'T' ? (c == 'T' || c == 't') : c == want;
    if (!ok) return false;
  }
  return true;
}

TimeRange resolveRange(const std::optional<std::string>& since, const std::optional<std::string>& until,
                       Instant now, RangeFallbacks* fallbacks) {
  auto today = platform::startOfDay(now);
  std::optional<Instant> tomorrow = today ? platform::addUnits(*today, CalendarUnit::Day, 1) : std::nullopt;
  const Instant defaultEnd = tomorrow ? *tomorrow : now;

  std::optional<Instant> end;
  if (until) {
    end = parseLocalDate(*until);
    if (!end) {
      // A word as the end means the first moment of its period, and a count
      // where that count back from now begins (until 7d: a week ago), so
      // that since and until read the same texts alike.
      const std::string word = platform::toLower(platform::trimBlanksAndTabs(*until));
      if (auto period = namedPeriod(word, now)) {
        end = period->start ? *period->start : now;
      } else {
        bool applies = false;
        auto back = countAndUnit(word, now, applies);
        if (applies) end = back ? *back : now;
      }
    }
    if (!end && fallbacks) {
      fallbacks->until = true;
      fallbacks->untilInvalidDate = looksLikeDate(*until);
    }
  }

  const std::string spec = platform::toLower(platform::trimBlanksAndTabs(since.value_or("7d")));
  std::optional<Instant> start;
  if (auto period = namedPeriod(spec, now)) {
    start = period->start;
    if (spec == "yesterday" && !start) start = today;
    // A word names a whole period: without an end of its own the range ends
    // with it, but never later than the start of tomorrow.
    if (!end && period->end && *period->end < defaultEnd) end = *period->end;
  } else {
    bool applies = false;
    start = countAndUnit(spec, now, applies);
    if (!applies) {
      start = parseLocalDate(spec);
      if (!start) {
        if (fallbacks) {
          fallbacks->since = true;
          fallbacks->sinceInvalidDate = looksLikeDate(spec);
        }
        start = platform::addUnits(now, CalendarUnit::Day, -7);
      }
    }
  }
  if (!end) end = defaultEnd;
  TimeRange range{formatTimestamp(start ? *start : now), formatTimestamp(*end)};
  if (fallbacks) fallbacks->empty = !(range.start < range.end);
  return range;
}

namespace {

// A timestamp text's calendar day and its seconds since local midnight.
struct LocalParts {
  std::chrono::sys_days day;
  int64_t secondOfDay = 0;
};

std::optional<LocalParts> localParts(const std::string& timestamp) {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (timestamp.size() != 19 ||
      std::sscanf(timestamp.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u", &year, &month, &day, &hour, &minute, &second) != 6) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!date.ok()) return std::nullopt;
  return LocalParts{std::chrono::sys_days(date), int64_t{hour} * 3600 + minute * 60 + second};
}

}  // namespace

std::optional<TimeRange> precedingRange(const TimeRange& current, std::string_view since, bool currentUntilGiven) {
  const auto start = parseLocalDate(current.start);
  const auto end = parseLocalDate(current.end);
  if (!start || !end) return std::nullopt;

  const std::string spec = platform::toLower(platform::trimBlanksAndTabs(since));
  std::optional<CalendarUnit> unit;
  if (spec == "this_week") unit = CalendarUnit::Week;
  if (spec == "this_month") unit = CalendarUnit::Month;
  if (spec == "this_year") unit = CalendarUnit::Year;
  // A whole past period against the whole one before it: all of October
  // against all of November, not the 30 days before November.
  if (spec == "last_week") unit = CalendarUnit::Week;
  if (spec == "last_month") unit = CalendarUnit::Month;
  if (spec == "last_year") unit = CalendarUnit::Year;
  if (unit && !currentUntilGiven) {
    // Monday to Thursday of this week against Monday to Thursday of the last.
    const auto previousStart = platform::addUnits(*start, *unit, -1);
    const auto previousEnd = platform::addUnits(*end, *unit, -1);
    if (!previousStart || !previousEnd) return std::nullopt;
    return TimeRange{formatTimestamp(*previousStart), formatTimestamp(*previousEnd)};
  }

  const auto from = localParts(current.start);
  const auto to = localParts(current.end);
  if (!from || !to) return std::nullopt;
  const int64_t days = (to->day - from->day).count();
  const int64_t seconds = to->secondOfDay - from->secondOfDay;
  const auto movedBack = platform::addUnits(*start, CalendarUnit::Day, -days);
  if (!movedBack) return std::nullopt;
  return TimeRange{formatTimestamp(*movedBack - static_cast<double>(seconds) * 1000.0), current.start};
}

}  // namespace velk::time
