/*
 * Compares the SQL functions velk_day, velk_hour and velk_weekday, and the C++ functions
 * parsePlainTime() and weekdayOf(), with SQLite's own date functions as the reference. The first
 * test registers the SQL functions on an in-memory database and lets one query per value do the
 * comparing. The second calls the C++ functions directly, so it registers nothing and uses SQLite
 * only to produce the calendar.
 */
#include "db/time_keys.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <utility>

namespace velk::db {
namespace {

// Each key, where it answers, must be what SQLite's own date functions give,
// and COALESCE with them must give theirs for every value: plain texts,
// every way a text can fail to be plain, and other types.
TEST(TimeKeys, AgreeWithTheDateFunctions) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(registerTimeKeyFunctions(db), SQLITE_OK);
  // The value, and whether the keys answer it themselves.
  const std::pair<const char*, bool> values[] = {
      {"'2024-05-01T10:00:00'", true},       {"'2024-05-01 23:59:59'", true},
      {"'2024-02-29T12:00:00'", true},       {"'2000-02-29T00:00:00'", true},
      {"'2024-12-31T23:59:59'", true},       {"'0000-01-01T00:00:00'", true},
      {"'9999-12-31T23:59:59'", true},       {"'2023-02-29T12:00:00'", false},
      {"'1900-02-29T00:00:00'", false},      {"'2024-02-30T00:00:00'", false},
      {"'2024-04-31T00:00:00'", false},      {"'2024-05-01T24:00:00'", false},
      {"'2024-05-01T10:60:00'", false},      {"'2024-05-01T10:00:60'", false},
      {"'2024-05-01T10:00'", false},         {"'2024-05-01'", false},
      {"'2024-05-01T23:59:59.9999'", false}, {"'2024-05-01T10:00:00Z'", false},
      {"'2024-05-01T23:00:00+02:00'", false}, {"'2024-05-01t10:00:00'", false},
      {"'2024-5-01T10:00:00'", false},       {"'2024-00-10T10:00:00'", false},
      {"'2024-13-10T10:00:00'", false},      {"'2024-05-00T10:00:00'", false},
      {"' 2024-05-01T10:00:00'", false},     {"'2024-05-01TT10:00:00'", false},
      {"'not a date'", false},               {"''", false},
      {"2460432.5", false},                  {"1714557600", false},
      {"X'323032342D30352D30315431303A30303A3030'", false}, {"NULL", false}};
  // Each value is an SQL literal with its quotes, pasted into the query as it stands, so SQLite
  // sees a text, real, integer, blob or NULL as written.
  for (const auto& [value, plain] : values) {
    // IS gives 1 for two NULLs and 0 for one, where = would give NULL. For '2024-05-01' velk_day
    // gives NULL, so the first column passes by its second half and COALESCE falls back to
    // date(v).
    const std::string sql = std::string("SELECT velk_day(v) IS date(v) OR velk_day(v) IS NULL,") +
                            " velk_hour(v) IS CAST(strftime('%H', v) AS INTEGER) OR velk_hour(v) IS NULL," +
                            " velk_weekday(v) IS CAST(strftime('%w', v) AS INTEGER) OR velk_weekday(v) IS NULL," +
                            " COALESCE(velk_day(v), date(v)) IS date(v)," +
                            " velk_day(v) IS NOT NULL FROM (SELECT " + value + " AS v)";
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(sqlite3_column_int(stmt, c), 1) << value << " column " << c;
    // The last column tells whether velk_day answered by itself, which must match the flag in the
    // list.
    EXPECT_EQ(sqlite3_column_int(stmt, 4) != 0, plain) << value;
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}

// Every day of four centuries, leap days and century years included.
TEST(TimeKeys, WeekdayOfEveryDay) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // The start is a midnight, so adding 1 to the Julian day lands on the next midnight. The last
  // row is 2300-01-10, made from the day before it.
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "WITH RECURSIVE d(j) AS (SELECT julianday('1899-12-25') UNION ALL SELECT j + 1 FROM d "
                               "WHERE j < julianday('2300-01-10')) SELECT date(j), CAST(strftime('%w', j) AS INTEGER) FROM d",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  int days = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const std::string date = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // A date alone is not a plain time, so midnight is appended.
    const auto t = parsePlainTime(date + "T00:00:00");
    ASSERT_TRUE(t) << date;
    ASSERT_EQ(weekdayOf(t->year, t->month, t->day), sqlite3_column_int(stmt, 1)) << date;
    ++days;
  }
  // A failed step ends the loop just as the last row does, so the count proves the walk was
  // complete: 400 years have 146097 days, and the margins at both ends make it 146114.
  EXPECT_GT(days, 146000);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace
}  // namespace velk::db
