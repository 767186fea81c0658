/*
 * Checks what get_schema reports and that the SQL condition it hands out works when pasted into a
 * query. The first test looks at one folder in successive states, through a new connection each
 * time, and expects the attachment flags to follow the files. The second takes the condition from
 * the schema answer, runs it through raw_query and compares the rows with those of get_top_apps
 * over the same range.
 */
#include <gtest/gtest.h>

#include "json/json_io.h"
#include "support/fixture.h"

namespace velk::tools {
namespace {

using testing::at;

TEST(Schema, DescribesEverythingWhateverIsAttached) {
  testing::DataFolder folder;
  // The unknown argument must not cause an error. The connection is a temporary that closes at the
  // end of this statement, so the files can be changed before the next one opens.
  auto bare = testing::callTool("get_schema", R"({"ignored": 1})", *folder.open());
  EXPECT_FALSE(at(bare, "category_db_attached").asBool());
  EXPECT_FALSE(at(bare, "input_tracking_db_attached").asBool());
  // The path is reported even though nothing is attached, which tells a caller where the file
  // would be looked for.
  EXPECT_EQ(at(bare, "category_db_path").asString(), folder.file("category-mappings.db"));
  EXPECT_EQ(at(bare, "database_path").asString(), folder.file("dazizezere.db"));
  const auto& tables = at(bare, "tables").asArray();
  // An ASSERT, because the lines below index up to tables[5]. The inp table is listed although its
  // database is not attached.
  ASSERT_EQ(tables.size(), 6u);
  EXPECT_EQ(at(tables[5], "name").asString(), "inp.cursor_heatmap_bins");
  for (const auto& column : at(tables[5], "columns").asArray()) EXPECT_EQ(column.asObject().size(), 2u);
  EXPECT_EQ(at(at(at(tables[3], "columns"), 2), "description").asString(), "0=move 1=down 2=up 3=scroll 4=drag");
  EXPECT_EQ(at(at(bare, "metadata_hash_values"), 1).asString(), "knowledgeC (various hashes)");

  // A category database without the mapping table does not count.
  testing::execSql(folder.file("category-mappings.db"), "CREATE TABLE other (x)");
  EXPECT_FALSE(at(testing::callTool("get_schema", *folder.open()), "category_db_attached").asBool());

  folder.categories({{"a", "b"}}).inputTables();
  auto full = testing::callTool("get_schema", *folder.open());
  EXPECT_TRUE(at(full, "category_db_attached").asBool());
  EXPECT_TRUE(at(full, "input_tracking_db_attached").asBool());
}

// The condition the schema offers for raw SQL counts each session once,
// exactly as the tools do: per app over every range, with twins inside and
// outside the range, twins without a direct observation, and NULL names.
TEST(Schema, PastableConditionGivesTheToolsFigures) {
  testing::DataFolder folder;
  const std::string day = testing::localDate(2) + "T";
  // Over seven days A comes to 100 + 30 = 130 seconds in 2 sessions and B to 50 + 50 = 100 in 2.
  // The totals, with C at 70 and the NULL name at 5, all differ, so sorting by total leaves no
  // ties and the results can be compared row by row.
  folder.add({{"A", 100, day + "09:00:00"},
              {"A", 100, day + "09:00:00", "app_usage", std::string("imported")},  // twin: dropped
              {"A", 30, day + "10:00:00", "app_usage", std::string("imported")},   // no twin: kept
              {"B", 50, day + "11:00:00", "web_usage", std::string("imported")},
              {"B", 50, day + "11:00:00", "web_usage", std::string("imported")},  // both kept
              {"C", 70, testing::localDate(20) + "T08:00:00"},
              {"C", 70, testing::localDate(20) + "T08:00:00", "app_usage", std::string("imported")}});
  testing::execSql(folder.file("dazizezere.db"),
                   "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) VALUES "
                   "(NULL, 5, '" + day + "09:00:00', 'app_usage', 'imported')");
  auto db = folder.open();
  // The parsed answer is a temporary, so the condition is copied into a string before it goes
  // away.
  const std::string condition = at(testing::callTool("get_schema", *db), "counting_sessions_once")
                                    .find("condition")->asString();
  // The sessions lie 2 and 20 days back: "7d" leaves out C, "all" takes it in, and "today" checks
  // that both sides come out empty.
  for (const char* since : {"7d", "all", "today"}) {
    const auto tool = testing::callTool("get_top_apps", std::string(R"({"since": ")") + since + "\"}", *db);
    // Reusing the bounds the tool reports, start included and end excluded, makes both queries cut
    // at the same instants.
    const auto range = at(tool, "range");
    const std::string sql =
        "SELECT app_name, SUM(duration_seconds) AS total_seconds, COUNT(*) AS session_count FROM usage "
        "WHERE start_time >= '" + at(range, "start").asString() + "' AND start_time < '" +
        at(range, "end").asString() + "' AND " + condition +
        " GROUP BY app_name ORDER BY total_seconds DESC";
    const auto raw = testing::callTool(
        "raw_query", *json::write(json::Value(json::Object{{"sql", json::Value(sql)}}), json::WriteOptions{}), *db);
    const auto& rows = at(raw, "rows").asArray();
    const auto& apps = at(tool, "apps").asArray();
    // Stops before the loop if the sizes differ, since apps is indexed by the row numbers of rows.
    ASSERT_EQ(rows.size(), apps.size()) << since;
    for (size_t i = 0; i < rows.size(); ++i) {
      // A NULL name is compared as an empty string, because asString is meant for text values.
      EXPECT_EQ(at(rows[i], "app_name").isNull() ? "" : at(rows[i], "app_name").asString(),
                at(apps[i], "app_name").isNull() ? "" : at(apps[i], "app_name").asString()) << since;
      EXPECT_EQ(testing::num(at(rows[i], "total_seconds")), testing::num(at(apps[i], "total_seconds"))) << since;
      EXPECT_EQ(testing::num(at(rows[i], "session_count")), testing::num(at(apps[i], "session_count"))) << since;
    }
  }
}

}  // namespace
}  // namespace velk::tools
