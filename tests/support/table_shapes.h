// The usage table in the shapes a statement must answer the same in: with
// and without the indexes that find rows by start_time or by (app_name,
// start_time), with collations other than BINARY, without column affinity
// (numbers stay numbers, and 7 equals 7.0), and with text stored as UTF-16.
// Differential tests build each shape from the same rows and compare a
// tool's answer with the plain statement it stands for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/database.h"
#include "support/fixture.h"

namespace velk::testing {

struct Shape {
  const char* name;
  const char* pragma;  // before the table is created
  const char* app;     // the two key columns' declarations
  const char* start;
  const char* indexes;
};
inline constexpr Shape kShapes[] = {
    {"no index", "", "app_name TEXT", "start_time TEXT", ""},
    {"start_time index", "", "app_name TEXT", "start_time TEXT", "CREATE INDEX s ON usage(start_time);"},
    {"pair index", "", "app_name TEXT", "start_time TEXT",
     "CREATE INDEX s ON usage(start_time); CREATE INDEX p ON usage(app_name, start_time);"},
    {"NOCASE names", "", "app_name TEXT COLLATE NOCASE", "start_time TEXT", ""},
    {"NOCASE times", "", "app_name TEXT", "start_time TEXT COLLATE NOCASE", ""},
    {"no affinity", "", "app_name", "start_time", ""},
    {"UTF-16 text", "PRAGMA encoding = 'UTF-16le';", "app_name TEXT", "start_time TEXT", ""},
};

// Runs `sql` in one transaction through a connection of its own, without
// waiting for the disk; `pragma` goes first.
void writeFast(const std::string& file, const std::string& sql, const std::string& pragma = "");
// A fresh usage table of `shape` in `file`, then `rows` (INSERT statements).
void createShapedTable(const std::string& file, const Shape& shape, const std::string& rows);

// A connection as the command line opens it for even rounds, as the server
// opens it (reading whole tables into the duplicate condition's set) for
// odd ones.
std::unique_ptr<db::Database> openForRound(const DataFolder& folder, int round);

// A small random generator, repeatable from its seed.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t below(uint64_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_ % n;
  }

 private:
  uint64_t state_;
};

}  // namespace velk::testing
