// Totals per group worked out in memory, in one pass over a statement's rows.
//
// SQLite groups by sorting: every row of a statement with GROUP BY goes
// through its sorter, and over a whole history (a million rows and more)
// that sort is most of the statement's time. Where the groups are few
// (days, hours, weekdays, days and apps) a hash table does the same work in
// one pass over the rows as they are read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "json/table.h"
#include "tools/frame.h"

namespace velk::tools {

// What one result column holds for a group.
enum class Aggregate {
  sum,    // SUM() of the next source column
  count,  // COUNT(*); reads no source column
  min,    // MIN() of the next source column (text values only)
  max,    // MAX() of the next source column (text values only)
};
struct Total {
  std::string name;
  Aggregate aggregate;
};

// Runs `rows`, a statement without GROUP BY that selects, per row, the key
// columns (as many as `keys` names) and then one source column for each
// sum, min and max of `totals`, and gives what
//
//   SELECT <keys>, <totals> FROM (<rows>) GROUP BY <keys> ORDER BY <keys>
//
// gives: one row per distinct key in ascending key order (NULL, then
// integers, then text by its bytes; a blob key reads as null, as query()
// shows it), then the totals, with the types SQLite's aggregates give (SUM
// over integers only is an integer, over any real a real, over nothing
// NULL). Sums may differ from SQLite's in the last bits: they add in the
// order the rows come, which SQL leaves open.
//
// Nothing, and the caller runs its plain statement, when a row holds a value
// these totals do not treat as SQL does: a real key (5 and 5.0 are one
// group in SQL), text or a blob to sum, non-text to compare, an integer sum
// past 64 bits. Text keys group by their bytes, which is SQL's grouping
// only under the BINARY collation: a key read from a column of usage needs
// one (twinsShareTheirKeys), and UTF-8 storage (storesUtf8) for byte order
// to be SQLite's order. Throws what Database::eachRow throws.
std::optional<json::TablePtr> totalsInMemory(const db::Database& db, const Sql& rows,
                                             const std::vector<std::string>& keys,
                                             const std::vector<Total>& totals);

}  // namespace velk::tools

namespace velk::tools {

// `perRow` through totalsInMemory where its text keys group as SQL groups
// them (both key columns of usage compare as bytes, UTF-8 storage), else, or
// when totalsInMemory declines, `plain`: the statement with GROUP BY and
// ORDER BY on the same keys that gives the same rows.
json::TablePtr groupedTotals(const db::Database& db, const Sql& plain, const Sql& perRow,
                             const std::vector<std::string>& keys, const std::vector<Total>& totals);

// A table of totalsInMemory with two keys folded by the first: one row per
// value of it, in the same order, with the SUM of each sum column, the sum
// of each count column, then `counted`: how many of its rows have a
// non-null second key (COUNT(DISTINCT second key), as every (first, second)
// pair is one row; no such column when `counted` is empty).
json::TablePtr foldBySecondKey(const json::Table& grouped, const std::vector<Total>& totals, const std::string& counted);

// A table of totalsInMemory with two keys and total_seconds: per value of
// the first key, its first `top` rows by total_seconds, largest first (a
// NULL total last; equal totals last key first), numbered from 1 in a last
// column `rank`, as ROW_NUMBER() OVER (PARTITION BY first ORDER BY total
// DESC) would number them.
json::TablePtr topPerFirstKey(const json::Table& grouped, size_t top, const std::string& rank);

// Orders a table of totalsInMemory by `column`, largest first (NULL
// last, equal totals last key first, as SQLite orders them after grouping
// by sorting), and keeps the first `limit` rows (all
// when `limit` is 0): ORDER BY total_seconds DESC LIMIT over its groups.
void orderByTotal(json::Table& grouped, size_t limit, std::string_view column = "total_seconds");

// A table of totalsInMemory folded by one of its key columns, `key`: one
// row per value of it in ascending order (NULL, integers, text), then for
// each of `totals` the SUM of the grouped column of that name (a count
// column's sum is an integer).
json::TablePtr foldByKey(const json::Table& grouped, const std::string& key, const std::vector<Total>& totals);

// Appends a cell to the row being written, as it stands.
void appendCell(json::Table& out, const json::Cell& c);

// totalsInMemory where groupedTotals would use it, else nothing.
std::optional<json::TablePtr> totalsInMemoryWherePossible(const db::Database& db, const Sql& perRow,
                                                          const std::vector<std::string>& keys,
                                                          const std::vector<Total>& totals);

}  // namespace velk::tools
