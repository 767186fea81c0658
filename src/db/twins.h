// The SQL function behind counting each session once: a row that is not a
// direct observation is left out when it has a twin, a direct observation of
// the same app starting at the same time.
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
// How it answers. A twin shares the asking row's start_time, so it lies in
// the range exactly when the row does: a row outside the range is answered
// at once, and which rows twin which does not depend on the range. So each
// connection keeps one set, valid while no other connection has written
// (PRAGMA data_version), and every statement and range it covers uses it:
//  - the set (twin_set.h) holds the exact (app_name, start_time) byte strings of the rows
//    that are not direct observations (the only rows ever asked about), each
//    flagged when a direct observation has the same key. It is read in one
//    pass over a stretch of start_time: the first range it is needed for,
//    and once a statement reaches outside that, the hull of both; or the
//    whole table at once, for a connection registered to serve many calls
//    (the server), which may also read it between calls
//    (readDirectTwinSet);
//  - until a statement has a set, when the table has an index that finds
//    the pair, each row is looked up by a prepared statement until the
//    lookups have cost about one pass over the table (an eighth of its rows,
//    at least 4096; just 4096 when a start_time index counts half the table
//    or more in the range): cheap for short ranges and for statements that
//    stop early.
// The set needs text bounds and keys and the BINARY collation on both
// columns; anything else (BLOB keys, another collation, range bounds that
// are not text) is looked up by statement.
#pragma once

struct sqlite3;

namespace velk::db {

// The function's SQL name.
inline constexpr const char* kDirectTwinFunction = "velk_direct_twin";

// What the function keeps for one connection (its set, and what it knows of
// the table). Owned by SQLite: freed with the connection.
struct DirectTwins;

// Registers the function on `db` (SQLITE_DIRECTONLY: never from the schema).
// With `wholeTable`, every set the connection reads holds the whole table.
// Returns the connection's state, or null when registering failed (the
// statements that use the function then fail to prepare).
DirectTwins* registerDirectTwinFunction(sqlite3* db, bool wholeTable);

// For a connection registered with `wholeTable`: reads its set now, unless
// it holds one for the table as it is, so that the next statement that asks
// finds it ready. Does nothing for other connections, or where the set
// cannot be used (another collation, no table). Runs on `db` like any
// statement, so the connection's progress handler can stop it; a set read
// in part is dropped. Returns an SQLite result code.
int readDirectTwinSet(sqlite3* db, DirectTwins* twins);

// Switches how the connection's sets are read: the whole table (`true`, as
// registered with `wholeTable`) or the stretches statements ask about. A
// kept set is dropped when the way changes. Does nothing on null.
void setWholeTableSets(DirectTwins* twins, bool wholeTable);

}  // namespace velk::db
