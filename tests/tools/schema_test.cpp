#include <gtest/gtest.h>

#include "support/fixture.h"

namespace velk::tools {
namespace {

using testing::at;

TEST(Schema, DescribesEverythingWhateverIsAttached) {
  testing::DataFolder folder;
  auto bare = testing::callTool("get_schema", R"({"ignored": 1})", *folder.open());
  EXPECT_FALSE(at(bare, "category_db_attached").asBool());
  EXPECT_FALSE(at(bare, "input_tracking_db_attached").asBool());
  EXPECT_EQ(at(bare, "category_db_path").asString(), folder.file("category-mappings.db"));
  EXPECT_EQ(at(bare, "database_path").asString(), folder.file("dazizezere.db"));
  const auto& tables = at(bare, "tables").asArray();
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

}  // namespace
}  // namespace velk::tools
