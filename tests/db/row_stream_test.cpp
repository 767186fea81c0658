#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "json/json_io.h"
#include "support/fixture.h"

namespace velk::db {
namespace {

using testing::DataFolder;

// A row handed out by eachRow holds each cell whole, as SQLite has it: a
// text's bytes past a zero byte, a blob's bytes. Appended to a table it is
// what query() gives, row for row.
TEST(EachRow, CellsAreWholeAndAppendAsQueryGivesThem) {
  DataFolder folder;
  auto db = folder.open();
  const std::string sql =
      "SELECT 7 AS i, 2.5 AS r, CAST(X'610062' AS TEXT) AS t, X'00FF' AS b, NULL AS n, 9e999 AS inf "
      "UNION ALL SELECT 'x', -1, 3, ?, 'y', 0.5";
  const std::vector<SQLValue> params = {std::string("bound")};
  struct Seen {
    RowCells::Type type;
    std::string bytes;
  };
  std::vector<std::vector<Seen>> rows;
  auto table = std::make_shared<json::Table>(std::vector<std::string>{"i", "r", "t", "b", "n", "inf"});
  db->eachRow(sql, params, [&](const RowCells& row) {
    rows.emplace_back();
    for (int c = 0; c < 6; ++c) {
      const RowCells::Cell cell = row.cell(c);
      rows.back().push_back({cell.type, std::string(cell.bytes)});
      row.appendTo(*table, c);
    }
  });
  ASSERT_EQ(rows.size(), 2u);
  using Type = RowCells::Type;
  const std::vector<Type> types = {Type::integer, Type::real, Type::text, Type::blob, Type::null, Type::real};
  for (size_t c = 0; c < types.size(); ++c) EXPECT_EQ(rows[0][c].type, types[c]) << c;
  EXPECT_EQ(rows[0][2].bytes, std::string("a\0b", 3));
  EXPECT_EQ(rows[0][3].bytes, std::string("\0\xff", 2));
  EXPECT_EQ(rows[1][3].bytes, "bound");
  EXPECT_EQ(json::write(json::Value(table), {}), json::write(json::Value(db->query(sql, params)), {}));
}

// However a run ends (done, an exception of the caller's, an error or an
// interrupt half-way, a statement that does not prepare), no statement is
// left open and the failure is the one query() reports.
TEST(EachRow, EveryWayOutFinalizesTheStatement) {
  DataFolder folder;
  auto db = folder.open();
  const std::string many = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) ";
  struct Stop {};
  struct Case {
    const char* label;
    std::string sql;
    std::function<void(const RowCells&)> onRow;
    std::optional<DatabaseError::Kind> fails;  // nothing: done, or the caller's own exception
  };
  const Case cases[] = {
      {"done", many + "SELECT i FROM n", [](const RowCells&) {}, std::nullopt},
      {"the caller's exception", many + "SELECT i FROM n",
       [](const RowCells& row) {
         if (row.cell(0).integer == 10) throw Stop{};
       },
       std::nullopt},
      {"an error half-way", many + "SELECT CASE WHEN i > 3000 THEN abs(-9223372036854775807 - 1) END FROM n",
       [](const RowCells&) {}, DatabaseError::Kind::StepFailed},
      {"interrupted half-way", many + "SELECT i FROM n",
       [&](const RowCells& row) {
         if (row.cell(0).integer == 10) db->interrupt();
       },
       DatabaseError::Kind::Interrupted},
      {"not prepared", "SELECT nope FROM usage", [](const RowCells&) {}, DatabaseError::Kind::PrepareFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      db->eachRow(c.sql, {}, c.onRow);
      EXPECT_FALSE(c.fails);
    } catch (const Stop&) {
      EXPECT_FALSE(c.fails);
    } catch (const DatabaseError& e) {
      ASSERT_TRUE(c.fails) << e.description();
      EXPECT_EQ(e.kind(), *c.fails) << e.description();
    }
    db->clearInterrupt();
    EXPECT_EQ(sqlite3_next_stmt(db->handle(), nullptr), nullptr);
    EXPECT_NE(sqlite3_get_autocommit(db->handle()), 0);
  }
  // An interrupt in force stops the next run before it starts.
  db->interrupt();
  int called = 0;
  EXPECT_THROW(db->eachRow("SELECT 1", {}, [&](const RowCells&) { ++called; }), DatabaseError);
  EXPECT_EQ(called, 0);
  db->clearInterrupt();
}

}  // namespace
}  // namespace velk::db
