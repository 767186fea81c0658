/*
 * Converts between calendar dates, Unix times and local date texts by way of std::tm. Date
 * arithmetic writes an out-of-range field, lets mktime carry it over and reads the fields back.
 * The functions keep no state of their own; HourBuckets caches one hour for long runs of nearby
 * times.
 */
#include "clock.h"

#include <cmath>
#include <cstdio>

namespace velk::sampledata {
namespace {

std::tm toTm(const CivilDate& date, int secondOfDay) {
  std::tm tm{};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_sec = secondOfDay;  // mktime normalises seconds past 59
  // -1 makes mktime work out whether summer time applies on that date.
  tm.tm_isdst = -1;
  return tm;
}

CivilDate fromTm(const std::tm& tm) { return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}; }

}  // namespace

std::optional<CivilDate> parseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int fields[3] = {0, 0, 0};
  const std::pair<size_t, size_t> spans[3] = {{0, 4}, {5, 2}, {8, 2}};
  for (int i = 0; i < 3; ++i) {
    for (size_t k = 0; k < spans[i].second; ++k) {
      const char c = text[spans[i].first + k];
      if (c < '0' || c > '9') return std::nullopt;
      fields[i] = fields[i] * 10 + (c - '0');
    }
  }
  const CivilDate date{fields[0], fields[1], fields[2]};
  // Starting at 1971 keeps valid dates clear of -1, which mktime also uses to report failure.
  if (date.year < 1971 || date.month < 1 || date.month > 12 || date.day < 1) return std::nullopt;
  // Normalising through the C library rejects days like 02-30.
  std::tm tm{};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  if (std::mktime(&tm) == static_cast<std::time_t>(-1)) return std::nullopt;
  // 2023-02-30 comes back as 2023-03-02 and so differs.
  if (fromTm(tm) != date) return std::nullopt;
  return date;
}

std::string formatDate(const CivilDate& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

CivilDate todayLocal() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return fromTm(tm);
}

CivilDate addDays(const CivilDate& date, int days) {
  std::tm tm = toTm(date, 12 * 3600);  // noon: never skipped by a clock change
  // Out-of-range days carry over: 2024-02-28 plus 2 becomes day 30 and reads back as 2024-03-01.
  // Negative counts go back the same way.
  tm.tm_mday += days;
  std::mktime(&tm);
  return fromTm(tm);
}

int weekday(const CivilDate& date) {
  std::tm tm = toTm(date, 12 * 3600);
  // Called for its side effect: it fills in tm_wday.
  std::mktime(&tm);
  return tm.tm_wday;
}

std::time_t localMidnight(const CivilDate& date) { return localTime(date, 0); }

std::time_t localTime(const CivilDate& date, int secondOfDay) {
  std::tm tm = toTm(date, secondOfDay);
  return std::mktime(&tm);
}

std::string formatLocalDateTime(double unixSeconds) {
  const std::time_t whole = static_cast<std::time_t>(std::floor(unixSeconds));
  std::tm tm{};
  localtime_r(&whole, &tm);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

// The reference points at label_, which the next call for another hour overwrites, so a caller
// that holds on to the text needs a copy.
const std::string& HourBuckets::label(double unixSeconds) {
  const std::time_t whole = static_cast<std::time_t>(std::floor(unixSeconds));
  // begin_ starts above end_, so the first call cannot match here.
  if (whole >= begin_ && whole < end_) return label_;
  std::tm tm{};
  localtime_r(&whole, &tm);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:00", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour);
  label_ = buffer;
  hour_ = tm.tm_hour;
  // Clock changes fall on hour boundaries, so the whole clock hour around
  // `whole` shares this label.
  begin_ = whole - tm.tm_min * 60 - tm.tm_sec;
  end_ = begin_ + 3600;
  return label_;
}

}  // namespace velk::sampledata
