// Fast calendar keys of stored start times, as SQL functions:
//
//   velk_day(t)      'YYYY-MM-DD'           the day date(t) gives
//   velk_hour(t)     0..23                  CAST(strftime('%H', t) AS INTEGER)
//   velk_weekday(t)  0 (Sunday)..6          CAST(strftime('%w', t) AS INTEGER)
//
// each answered only for a plain timestamp: TEXT of exactly
// "YYYY-MM-DDTHH:MM:SS" (or a blank for the T), a real calendar day, hour
// 00-23 and minutes and seconds 00-59, which is what the tracker writes. For
// such a text SQLite's date functions read the fields as they stand, so the
// day is the first ten characters and the hour the two after the T; the
// functions answer from the characters alone, without the date functions'
// parse, Julian-day arithmetic and formatting per row. Anything else (another
// type, a fraction, a zone suffix, hour 24, 30 February, which the date
// functions roll into a neighbouring day) gives NULL, so that a statement
// writes
//
//   COALESCE(velk_day(start_time), date(start_time))
//
// and gets exactly date(start_time) for every row, NULL included.
#pragma once

#include <optional>
#include <string_view>

struct sqlite3;

namespace velk::db {

// The calendar fields of a plain timestamp (see above), or nothing.
struct PlainTime {
  int year, month, day, hour;
};
std::optional<PlainTime> parsePlainTime(std::string_view text);

// 0 (Sunday) .. 6 of a proleptic Gregorian date, as strftime('%w') counts.
int weekdayOf(int year, int month, int day);

// Registers the three functions on `db` (deterministic, innocuous). Returns
// an SQLite result code.
int registerTimeKeyFunctions(sqlite3* db);

}  // namespace velk::db
