// Inventory tools: what the data holds rather than how time was spent. They
// count every stored row, duplicates included, because showing what is
// stored is their purpose; so none of them suppresses duplicates.
#include "tools/frame.h"
#include "tools/handlers.h"

namespace velk::tools {

namespace {

// The per-group columns every inventory list shares, after the group column.
constexpr std::string_view kGroupTotals =
    ",\n"
    "       COUNT(*) AS session_count,\n"
    "       SUM(duration_seconds) AS total_seconds,\n"
    "       MIN(start_time) AS first_seen,\n"
    "       MAX(start_time) AS last_seen\n"
    "FROM usage\n";

std::string inventoryResult(Object result) { return serializeResult(Value(std::move(result))); }

}  // namespace

std::string getDevices(Arguments, const db::Database& db) {
  const Sql sql = Sql("SELECT device_id")
                      .add(kGroupTotals)
                      .add("WHERE device_id IS NOT NULL\n"
                           "GROUP BY device_id\n"
                           "ORDER BY total_seconds DESC");
  return inventoryResult({{"devices", Value(sql.run(db))}});
}

std::string getStreamTypes(Arguments, const db::Database& db) {
  const Sql sql = Sql("SELECT stream_type")
                      .add(kGroupTotals)
                      .add("GROUP BY stream_type\n"
                           "ORDER BY total_seconds DESC");
  return inventoryResult({{"stream_types", Value(sql.run(db))}});
}

std::string getCategoryMappings(Arguments, const db::Database& db) {
  if (!db.hasCategoryTable()) {
    return inventoryResult({{"mappings", Value(json::Array{})}, {"note", Value("No category mappings database found.")}});
  }
  const Sql sql("SELECT app_name, category FROM cat.app_category_map ORDER BY app_name");
  return inventoryResult({{"mappings", Value(sql.run(db))}});
}

std::string getMetadataHashBreakdown(Arguments args, const db::Database& db) {
  const TimeRange range = rangeArg(args, "all");
  // GROUP BY names the stored column, not the COALESCE alias: a stored
  // "(null)" text and a NULL marker stay two groups.
  const Sql sql = Sql("SELECT COALESCE(metadata_hash, '(null)') AS metadata_hash")
                      .add(kGroupTotals)
                      .add("WHERE start_time >= ? AND start_time < ?\n", {range.start, range.end})
                      .add("GROUP BY metadata_hash\n"
                           "ORDER BY total_seconds DESC");
  return serializeWithRange(range, {{"sources", Value(sql.run(db))}});
}

}  // namespace velk::tools
