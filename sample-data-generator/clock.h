// Local calendar arithmetic in the process time zone (TZ), through mktime
// and localtime_r. Call tzset() once before using any of it.
#pragma once

#include <compare>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace velk::sampledata {

// Seconds from 1970-01-01T00:00:00Z to 2001-01-01T00:00:00Z; the usage
// table's source_timestamp counts from the later one.
inline constexpr double kReferenceDateOffset = 978307200.0;

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  auto operator<=>(const CivilDate&) const = default;
};

// Strict "yyyy-MM-dd" naming a real calendar date.
std::optional<CivilDate> parseDate(std::string_view text);
std::string formatDate(const CivilDate& date);

CivilDate todayLocal();
CivilDate addDays(const CivilDate& date, int days);
int weekday(const CivilDate& date);  // 0 = Sunday

// Start of the local day `date`: midnight, or the first moment after it on
// days whose midnight a clock change skips.
std::time_t localMidnight(const CivilDate& date);

// The instant the local clock reads `secondOfDay` seconds past midnight on
// `date` (counting clock time, so on clock-change days it follows the change).
std::time_t localTime(const CivilDate& date, int secondOfDay);

// "yyyy-MM-ddTHH:mm:ss" of the whole second holding `unixSeconds`.
std::string formatLocalDateTime(double unixSeconds);

// Maps instants to their local "yyyy-MM-dd HH:00" hour, remembering the last
// hour so runs of instants inside one hour skip the conversion.
class HourBuckets {
 public:
  const std::string& label(double unixSeconds);
  // Local hour of day (0..23) of the last label() call.
  int hour() const { return hour_; }

 private:
  std::time_t begin_ = 1;
  std::time_t end_ = 0;
  int hour_ = 0;
  std::string label_;
};

}  // namespace velk::sampledata
