// Inventory tools: what the data holds rather than how time was spent. They
// count every stored row, duplicates included, because showing what is
// stored is their purpose; so none of them suppresses duplicates.
#include "tools/fragments.h"
#include "tools/frame.h"
#include "tools/grouping.h"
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

// The totals of kGroupTotals per value of `key` (a column of usage), most
// seconds first: grouped in memory (grouping.h) where the key and
// start_time compare as bytes, else by `plain`. `perRow` selects the key,
// duration_seconds and start_time twice.
json::TablePtr groupTotals(const db::Database& db, const Sql& plain, const Sql& perRow, const char* key) {
  if (db.comparesAsBytes("usage", key) && db.comparesAsBytes("usage", "start_time") && storesUtf8(db)) {
    if (auto rows = totalsInMemory(db, perRow, {key},
                                   {{"session_count", Aggregate::count},
                                    {"total_seconds", Aggregate::sum},
                                    {"first_seen", Aggregate::min},
                                    {"last_seen", Aggregate::max}})) {
      orderByTotal(**rows, 0);
      return *rows;
    }
  }
  return plain.run(db);
}

}  // namespace

std::string getDevices(Arguments, const db::Database& db) {
  const Sql sql = Sql("SELECT device_id")
                      .add(kGroupTotals)
                      .add("WHERE device_id IS NOT NULL\n"
                           "GROUP BY device_id\n"
                           "ORDER BY total_seconds DESC");
  const Sql perRow("SELECT device_id, duration_seconds, start_time, start_time FROM usage WHERE device_id IS NOT NULL");
  return inventoryResult({{"devices", Value(groupTotals(db, sql, perRow, "device_id"))}});
}

std::string getStreamTypes(Arguments, const db::Database& db) {
  const Sql sql = Sql("SELECT stream_type")
                      .add(kGroupTotals)
                      .add("GROUP BY stream_type\n"
                           "ORDER BY total_seconds DESC");
  const Sql perRow("SELECT stream_type, duration_seconds, start_time, start_time FROM usage");
  return inventoryResult({{"stream_types", Value(groupTotals(db, sql, perRow, "stream_type"))}});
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
  Sql perRow;
  perRow.add("SELECT metadata_hash, duration_seconds, start_time, start_time\nFROM usage\nWHERE start_time >= ? AND start_time < ?",
             {range.start, range.end});
  perRow.readsRange(range);
  json::TablePtr sources = groupTotals(db, sql, perRow, "metadata_hash");
  // The stored column groups; the list shows a NULL marker as "(null)".
  const size_t hash = sources->columnIndex("metadata_hash");
  for (size_t r = 0; r < sources->rowCount(); ++r) {
    if (sources->cell(r, hash).isNull()) sources->setText(r, hash, "(null)");
  }
  return serializeWithRange(range, {{"sources", Value(sources)}});
}

}  // namespace velk::tools
