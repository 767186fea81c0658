// Range specifiers ("7d", "this_week", "2024-05-01", ...) and the local
// timestamp texts that every query compares with the stored start_time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/calendar.h"

namespace velk::time {

// A half-open range [start, end) of local "yyyy-MM-dd'T'HH:mm:ss" texts.
// Nothing ensures start <= end.
struct TimeRange {
  std::string start;
  std::string end;
};

inline constexpr const char* kTimestampPattern = "yyyy-MM-dd'T'HH:mm:ss";

// Which given texts resolveRange could not read and replaced by its default.
// `...InvalidDate`: the text has the shape of a date but names no day or
// time of the calendar (2026-02-30). `empty`: the start is not before the end.
struct RangeFallbacks {
  bool since = false;
  bool until = false;
  bool sinceInvalidDate = false;
  bool untilInvalidDate = false;
  bool empty = false;
};

// The specifier keywords, in the order help texts list them.
inline constexpr const char* kRangeKeywords[] = {"today",     "yesterday", "this_week", "last_week", "this_month",
                                                 "last_month", "this_year", "last_year", "all"};

// Resolves a specifier and an optional end; never fails (malformed input
// falls back to the defaults: since "7d", end the start of tomorrow, and
// says so in `fallbacks` when given). A word names a period (today, the
// week, last month, ...; weeks begin on the locale's first weekday): as the
// start it begins the range, and without an end of its own the range ends
// where the period ends, but never later than the start of tomorrow; as the
// end it means the period's first moment, as a date means its midnight.
TimeRange resolveRange(const std::optional<std::string>& since, const std::optional<std::string>& until);
// The same with a given present moment, for callers that must agree on one
// clock reading (and for tests).
TimeRange resolveRange(const std::optional<std::string>& since, const std::optional<std::string>& until,
                       platform::Instant now, RangeFallbacks* fallbacks = nullptr);

// The range to compare `current` with when only the current one was chosen:
// for `since` this_week, this_month or this_year without an end of its own
// (`currentUntilGiven` false), the same stretch of the week, month or year
// before; for last_week, last_month or last_year the whole period before (days clamped to the month as calendar arithmetic does); for any
// other range, one of equal length ending where `current` begins, the length
// counted in local calendar days plus time of day so that midnight bounds
// stay midnights across a daylight-saving change. Nothing when a bound is
// not a readable timestamp or the calendar cannot move it.
std::optional<TimeRange> precedingRange(const TimeRange& current, std::string_view since, bool currentUntilGiven);

// Tries "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd" in that
// order; each must match the whole text.
std::optional<platform::Instant> parseLocalDate(std::string_view text);

// Whether the text has the shape of an accepted date text, whatever its
// digits (so that a day the calendar lacks can be told from other words).
bool looksLikeDate(std::string_view text);

// The instant as a local timestamp text.
std::string formatTimestamp(platform::Instant at);

}  // namespace velk::time
