/*
 * Moves and truncates dates with ICU calendars, and formats or strictly parses date texts. Each
 * arithmetic function builds a fresh calendar at the given instant, changes its fields and reads
 * the time back; a failed ICU status on the way becomes an empty result. Formatting and parsing
 * share one builder, which fixes the locale and the Gregorian calendar but takes the default time
 * zone of that moment. A change of default zone therefore reaches later calls, but not a
 * DateFormatter that already exists.
 */
#include "platform/calendar.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <limits>
#include <memory>

namespace velk::platform {

namespace {

std::unique_ptr<icu::Calendar> makeCalendar(Instant at) {
  UErrorCode status = U_ZERO_ERROR;
  // createInstance takes ownership of the zone that createDefault allocates, so it must not be
  // deleted here.
  std::unique_ptr<icu::Calendar> cal(
      icu::Calendar::createInstance(icu::TimeZone::createDefault(), icu::Locale::getDefault(), status));
  if (U_FAILURE(status) || !cal) return nullptr;
  cal->setTime(at, status);
  if (U_FAILURE(status)) return nullptr;
  return cal;
}

// The sets only mark fields; ICU works out the time when it is next read. HOUR_OF_DAY is the
// 24-hour field, so no separate AM/PM field has to be cleared.
bool clearTimeOfDay(icu::Calendar& cal) {
  cal.set(UCAL_HOUR_OF_DAY, 0);
  cal.set(UCAL_MINUTE, 0);
  cal.set(UCAL_SECOND, 0);
  cal.set(UCAL_MILLISECOND, 0);
  return true;
}

std::optional<Instant> timeOf(icu::Calendar& cal) {
  UErrorCode status = U_ZERO_ERROR;
  UDate t = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return t;
}

std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto fmt = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                     icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return nullptr;
  // A proleptic Gregorian calendar so that old dates are not written in the
  // Julian calendar.
  std::unique_ptr<icu::Calendar> cal(
      icu::Calendar::createInstance(icu::TimeZone::createDefault(), icu::Locale("en_US_POSIX@calendar=gregorian"), status));
  if (U_FAILURE(status) || !cal) return nullptr;
  // The formatter owns the calendar from here on, hence the release.
  fmt->adoptCalendar(cal.release());
  // This has to follow adoptCalendar: leniency is also stored in the calendar, and a newly adopted
  // one would bring its lenient default back.
  fmt->setLenient(false);
  return fmt;
}

}  // namespace

Instant currentInstant() { return icu::Calendar::getNow(); }

std::optional<Instant> addUnits(Instant from, CalendarUnit unit, int64_t amount) {
  // ICU's add takes 32 bits. Without this check the cast below would wrap, so that 4294967297 days
  // would move the date by 1.
  if (amount > std::numeric_limits<int32_t>::max() || amount < std::numeric_limits<int32_t>::min()) {
    return std::nullopt;
  }
  auto cal = makeCalendar(from);
  if (!cal) return std::nullopt;
  UCalendarDateFields field = UCAL_DATE;
  switch (unit) {
    case CalendarUnit::Day: field = UCAL_DATE; break;
    case CalendarUnit::Week: field = UCAL_WEEK_OF_YEAR; break;
    case CalendarUnit::Month: field = UCAL_MONTH; break;
    case CalendarUnit::Year: field = UCAL_YEAR; break;
  }
  UErrorCode status = U_ZERO_ERROR;
  cal->add(field, static_cast<int32_t>(amount), status);
  if (U_FAILURE(status)) return std::nullopt;
  return timeOf(*cal);
}

std::optional<Instant> startOfDay(Instant at) {
  auto cal = makeCalendar(at);
  if (!cal) return std::nullopt;
  clearTimeOfDay(*cal);
  return timeOf(*cal);
}

std::optional<Instant> startOfWeek(Instant at) {
  auto cal = makeCalendar(at);
  if (!cal) return std::nullopt;
  clearTimeOfDay(*cal);
  UErrorCode status = U_ZERO_ERROR;
  // Walk back to the locale's first weekday; setting DAY_OF_WEEK directly
  // would be resolved against the week-of-year fields, which misbehave at
  // year boundaries.
  const int32_t first = cal->getFirstDayOfWeek(status);
  if (U_FAILURE(status)) return std::nullopt;
  const int32_t dow = cal->get(UCAL_DAY_OF_WEEK, status);
  if (U_FAILURE(status)) return std::nullopt;
  // The number of days since the week began, 0 to 6. With Monday first (2) and a Sunday (1) this
  // is (1 - 2 + 7) % 7 = 6; on the first weekday itself it is 0.
  const int32_t back = (dow - first + 7) % 7;
  cal->add(UCAL_DATE, -back, status);
  if (U_FAILURE(status)) return std::nullopt;
  // Reading the weekday has already resolved the time. If a daylight-saving gap swallowed that
  // day's midnight, the add would carry the shifted hour to the earlier day, so the time is
  // cleared again.
  clearTimeOfDay(*cal);
  return timeOf(*cal);
}

std::optional<Instant> startOfMonth(Instant at) {
  auto cal = makeCalendar(at);
  if (!cal) return std::nullopt;
  clearTimeOfDay(*cal);
  cal->set(UCAL_DATE, 1);
  return timeOf(*cal);
}

std::optional<Instant> startOfYear(Instant at) {
  auto cal = makeCalendar(at);
  if (!cal) return std::nullopt;
  clearTimeOfDay(*cal);
  // ICU lets the most recently set date field win, so this overrides the month and day left from
  // the original instant.
  cal->set(UCAL_DAY_OF_YEAR, 1);
  return timeOf(*cal);
}

struct DateFormatter::Impl {
  std::unique_ptr<icu::SimpleDateFormat> fmt;
};

DateFormatter::DateFormatter(const char* pattern) : impl_(std::make_unique<Impl>(Impl{makeFormatter(pattern)})) {}

// Defined here because unique_ptr can only delete Impl where the type is complete.
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(Instant at) const {
  // A formatter that could not be built shows up here as an empty text, not as an error from the
  // constructor.
  if (!impl_->fmt) return std::string();
  icu::UnicodeString out;
  impl_->fmt->format(at, out);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::string formatInstant(Instant at, const char* pattern) { return DateFormatter(pattern).format(at); }

std::optional<Instant> parseInstant(std::string_view text, const char* pattern) {
  auto fmt = makeFormatter(pattern);
  if (!fmt) return std::nullopt;
  // Letters are read without regard to case ("2024-05-10t08:30" reads like
  // "2024-05-10T08:30"): the literals of the fixed patterns are upper case.
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  icu::UnicodeString input =
      icu::UnicodeString::fromUTF8(icu::StringPiece(upper.data(), static_cast<int32_t>(upper.size())));
  icu::ParsePosition pos(0);
  UDate d = fmt->parse(input, pos);
  // The error index stays -1 while parsing succeeds. The position must also reach the end of the
  // input, which refuses trailing text, and must have moved, which refuses an empty text.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length() || pos.getIndex() == 0) return std::nullopt;
  // ICU still skips blanks and takes one-digit fields; a fixed pattern means
  // the text must be exactly what formatting gives back. A local time that
  // does not exist (inside a daylight-saving gap) fails here too.
  icu::UnicodeString again;
  fmt->format(d, again);
  // For the pattern "yyyy-MM-dd", "2024-5-01" parses but formats back as "2024-05-01" and is
  // refused. The comparison is with the upper-cased input, so a pattern that writes lower-case
  // letters, such as month names, cannot match.
  if (again != input) return std::nullopt;
  return d;
}

void setDefaultTimeZone(const char* olsonId) {
  // adoptDefault takes ownership of the new zone. ICU answers an unknown ID with a zone that
  // behaves like GMT, not with null.
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(olsonId)));
}

void setDefaultLocale(const char* localeId) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale(localeId), status);
}

}  // namespace velk::platform
