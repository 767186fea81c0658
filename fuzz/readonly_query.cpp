// The guard in front of free-form SQL, on the fixture folder: whatever text
// gets through it, the user's files stay as they were, and every answer can
// be written as JSON.
//
// Input: the SQL text.
#include <memory>
#include <string>

#include "db/database.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "json/json_io.h"
#include "json/table.h"

namespace {

const velk::db::Database& database() {
  static const auto db = std::make_unique<velk::db::Database>(velk::fuzz::fixturePaths(), velk::fuzz::fuzzLimits());
  return *db;
}

const std::string& untouched() {
  static const std::string print = velk::fuzz::fixtureFingerprint();
  return print;
}

}  // namespace

FUZZ_TARGET(readonly_query) {
  const std::string& before = untouched();
  const std::string sql(velk::fuzz::asText(data, size));
  const std::string context = "sql: " + velk::fuzz::excerpt(sql);
  velk::json::TablePtr rows;
  try {
    rows = database().readOnlyQuery(sql);
  } catch (const velk::db::DatabaseError&) {
  }
  FUZZ_CHECK(velk::fuzz::fixtureFingerprint() == before, context + "\nfolder now:\n" + velk::fuzz::fixtureFingerprint());
  if (!rows) return 0;

  const auto text = velk::json::write(velk::json::Value(rows), velk::json::WriteOptions{.pretty = false});
  FUZZ_CHECK(text.has_value(), context);
  const auto parsed = velk::json::parse(*text);
  FUZZ_CHECK(parsed.value && parsed.value->isArray() && parsed.value->asArray().size() == rows->rowCount(),
             context + "\n" + parsed.error + "\njson: " + velk::fuzz::excerpt(*text));
  return 0;
}
