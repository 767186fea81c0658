// Calendar services in the current time zone and the user's locale, and
// fixed-pattern date texts in the "en_US_POSIX" locale.
//
// An Instant is milliseconds since 1970-01-01T00:00:00 UTC (a double), the
// unit ICU calendars work in. Every function reads the default time zone and
// locale afresh; nothing is cached.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velk::platform {

using Instant = double;

enum class CalendarUnit { Day, Week, Month, Year };

Instant currentInstant();
inline Instant instantFromUnixSeconds(double seconds) { return seconds * 1000.0; }
inline double unixSecondsFromInstant(Instant i) { return i / 1000.0; }

// Moves by whole calendar units: days keep the wall-clock time across
// daylight-saving changes, months and years clamp the day to the month's
// length. Nothing when the calendar cannot compute the date (for instance an
// amount beyond 32 bits).
std::optional<Instant> addUnits(Instant from, CalendarUnit unit, int64_t amount);

// Local midnight of the day that holds the instant.
std::optional<Instant> startOfDay(Instant at);
// The first moment of the week (locale's first weekday), month or year.
std::optional<Instant> startOfWeek(Instant at);
std::optional<Instant> startOfMonth(Instant at);
std::optional<Instant> startOfYear(Instant at);

// Fixed-pattern formatting and strict whole-text parsing with the
// "en_US_POSIX" locale and the current time zone.
std::string formatInstant(Instant at, const char* pattern);
std::optional<Instant> parseInstant(std::string_view text, const char* pattern);

// formatInstant for many instants: the formatter is built once (building one
// costs far more than using it), with the time zone of that moment.
class DateFormatter {
 public:
  explicit DateFormatter(const char* pattern);
  ~DateFormatter();
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;
  std::string format(Instant at) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// For tests and tools: replace the process's default time zone or locale.
void setDefaultTimeZone(const char* olsonId);
void setDefaultLocale(const char* localeId);

}  // namespace velk::platform
