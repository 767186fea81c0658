// The SQL function behind duplicate suppression:
//
//   velk_direct_twin(app_name, start_time, range_start, range_end)
//
// is 1 when the usage table holds a row with metadata_hash
// 'direct_observation', this app_name and this start_time (compared as SQL
// compares the two columns) and a start_time within
// [range_start, range_end); 0 otherwise, and 0 whenever app_name or
// start_time is NULL. It answers exactly what the correlated
//
//   EXISTS (SELECT 1 FROM usage WHERE app_name = x.app_name
//           AND start_time = x.start_time
//           AND metadata_hash = 'direct_observation'
//           AND start_time >= range_start AND start_time < range_end)
//
// answers, but at the cost of one extra pass at most: SQLite runs that
// subquery once per outer row, which is quadratic without an index on the
// pair.
//
// How it answers, per call site of one statement (the state lives as long as
// the range arguments stay the same):
//  - when the table has an index that finds the pair, each row is looked up
//    by a prepared statement until the lookups have cost about one pass
//    over the table (an eighth of its rows, at least 4096; just 4096 when
//    a start_time index counts half the table or more in the range): cheap
//    for short ranges and for statements that stop early;
//  - otherwise the range is read once, in one pass, into a hash set of the
//    exact (app_name, start_time) byte strings of its rows that are not
//    direct observations (the only rows ever asked about), each flagged when
//    a direct observation of the range has the same key; rows are answered
//    from it. This needs text on both sides and the BINARY collation on both
//    columns; anything else (BLOB keys, another collation, range bounds that
//    are not text) is looked up by statement.
//    The connection keeps the last set for the next statement over the same
//    range, as long as no other connection has written since.
#pragma once

struct sqlite3;

namespace velk::db {

// The function's SQL name.
inline constexpr const char* kDirectTwinFunction = "velk_direct_twin";

// Registers the function on `db` (SQLITE_DIRECTONLY: never from the schema).
// Returns an SQLite result code.
int registerDirectTwinFunction(sqlite3* db);

}  // namespace velk::db
