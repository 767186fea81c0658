/*
 * Writes the usage table in a requested shape and opens connections whose reuse mode alternates
 * with the round.
 */
#include "support/table_shapes.h"

#include <cstdio>

namespace velk::testing {

void writeFast(const std::string& file, const std::string& sql, const std::string& pragma) {
  execSql(file, pragma + "PRAGMA synchronous = OFF; BEGIN;" + sql + "COMMIT;");
}

void createShapedTable(const std::string& file, const Shape& shape, const std::string& rows) {
  // Starts from no file, since a database's text encoding is fixed once it has been created.
  std::remove(file.c_str());
  writeFast(file,
            std::string("CREATE TABLE usage (id INTEGER PRIMARY KEY, ") + shape.app + ", duration_seconds REAL, " +
                shape.start + ", stream_type TEXT, source_timestamp REAL, device_id TEXT, metadata_hash TEXT);" +
                shape.indexes + rows,
            shape.pragma);
}

std::unique_ptr<db::Database> openForRound(const DataFolder& folder, int round) {
  return std::make_unique<db::Database>(folder.paths(), db::QueryLimits{},
                                        round % 2 ? db::Reuse::manyCalls : db::Reuse::oneCall);
}

}  // namespace velk::testing
