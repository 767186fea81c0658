/*
 * Fills tables cell by cell or row by row and reads them back by row number and column name or
 * index. Single appends name no column: they fill a row from left to right, so four appends
 * complete one row of four columns.
 */
#include <gtest/gtest.h>

#include "json/table.h"

namespace velk::json {
namespace {

TEST(Table, StoresCellsByStorageClass) {
  Table t({"i", "r", "s", "n"});
  t.appendInteger(3);
  t.appendReal(2.5);
  t.appendText("hello");
  t.appendNull();
  ASSERT_EQ(t.rowCount(), 1u);
  EXPECT_EQ(t.cell(0, "i").integer, 3);
  EXPECT_EQ(t.cell(0, "r").real, 2.5);
  EXPECT_EQ(t.cell(0, "s").text, "hello");
  EXPECT_TRUE(t.cell(0, "n").isNull());
  EXPECT_TRUE(t.cell(0, "missing").isNull());
}

TEST(Table, KeepsTextValidAcrossManyAndLongValues) {
  Table t({"s"});
  const std::string longText(100'000, 'x');
  // Rows 0, 1000, 2000, 3000 and 4000 get the long text. Reading starts only after the last
  // append, so growth must leave earlier text intact.
  for (int i = 0; i < 5000; ++i) t.appendText(i % 1000 == 0 ? longText : "row" + std::to_string(i));
  EXPECT_EQ(t.cell(4999, 0).text, "row4999");
  EXPECT_EQ(t.cell(1000, 0).text, longText);
  EXPECT_EQ(t.cell(1, 0).text, "row1");
}

TEST(Table, AddColumnSortAndTruncate) {
  Table t({"name", "total"});
  t.appendRow({Value("a"), Value(1.0)});
  t.appendRow({Value("b"), Value(3.0)});
  t.appendRow({Value("c"), Value(3.0)});
  const size_t extra = t.addColumn("extra");
  t.setReal(2, extra, 9.5);
  // Totals 1, 3, 3 sort to b, c, a. Whole rows move, so the 9.5 set in row 2 follows c to row 1.
  t.stableSortRows([&](size_t a, size_t b) { return t.cell(a, 1).real > t.cell(b, 1).real; });
  EXPECT_EQ(t.cell(0, 0).text, "b");  // equal keys keep their order
  EXPECT_EQ(t.cell(1, 0).text, "c");
  EXPECT_EQ(t.cell(1, "extra").real, 9.5);
  EXPECT_TRUE(t.cell(0, "extra").isNull());
  t.truncate(1);
  EXPECT_EQ(t.rowCount(), 1u);
  EXPECT_EQ(t.rowObject(0).at("name").asString(), "b");
}

}  // namespace
}  // namespace velk::json
