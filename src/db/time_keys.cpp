#include "db/time_keys.h"

#include <sqlite3.h>

namespace velk::db {

namespace {

bool digits(std::string_view s, size_t at, size_t n, int& value) {
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// The text of a TEXT argument, or nothing for every other type: a number is
// a Julian day to the date functions, not a timestamp.
std::optional<std::string_view> textArgument(sqlite3_value* v) {
  if (sqlite3_value_type(v) != SQLITE_TEXT) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  if (text == nullptr) return std::nullopt;
  return std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(v)));
}

void day(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto text = textArgument(argv[0]);
  if (!text || !parsePlainTime(*text)) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, text->data(), 10, SQLITE_TRANSIENT);
}

void hour(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto text = textArgument(argv[0]);
  const auto t = text ? parsePlainTime(*text) : std::nullopt;
  if (!t) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, t->hour);
}

void weekday(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto text = textArgument(argv[0]);
  const auto t = text ? parsePlainTime(*text) : std::nullopt;
  if (!t) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, weekdayOf(t->year, t->month, t->day));
}

}  // namespace

std::optional<PlainTime> parsePlainTime(std::string_view s) {
  // "YYYY-MM-DDTHH:MM:SS": the only form answered here. A fraction of a
  // second can round up into the next minute, hour and day, and a zone
  // suffix moves the time, so both are left to the date functions.
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' ||
      s[16] != ':') {
    return std::nullopt;
  }
  PlainTime t{};
  int minute = 0, second = 0;
  if (!digits(s, 0, 4, t.year) || !digits(s, 5, 2, t.month) || !digits(s, 8, 2, t.day) ||
      !digits(s, 11, 2, t.hour) || !digits(s, 14, 2, minute) || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month)) return std::nullopt;
  if (t.hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return t;
}

int weekdayOf(int year, int month, int day) {
  // Days since 1970-01-01 (a Thursday) of a proleptic Gregorian date, after
  // Howard Hinnant's days_from_civil.
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = static_cast<long>(era) * 146097 + doe - 719468;
  return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

int registerTimeKeyFunctions(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int rc = sqlite3_create_function_v2(db, "velk_day", 1, flags, nullptr, &day, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_function_v2(db, "velk_hour", 1, flags, nullptr, &hour, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "velk_weekday", 1, flags, nullptr, &weekday, nullptr, nullptr, nullptr);
  }
  return rc;
}

}  // namespace velk::db
