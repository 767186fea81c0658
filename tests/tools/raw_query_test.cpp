/*
 * Exercises the raw_query tool end to end: which SQL its guard lets through, what error a refusal
 * or an SQLite failure becomes, and how cells turn into JSON. SQL text is packed into a JSON
 * argument object, handed to the tool, and comes back as parsed JSON or as an exception. The error
 * kind tells which stage stopped a query: NotReadOnly is the guard, PrepareFailed is SQLite
 * compiling, StepFailed is SQLite running. The RawQuery tests share a fixture with two sessions,
 * while the containment tests build their own folders, one of them to compare the files on disk
 * before and after.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "json/json_io.h"
#include "support/fixture.h"
#include "tools/dispatch.h"
#include "tools/handler_error.h"

namespace velk {
namespace {

using db::DatabaseError;
using testing::at;
using testing::callTool;
using testing::DataFolder;
using testing::execSql;
using testing::localTimestamp;
using testing::Session;
using Kind = DatabaseError::Kind;

// The guard appends the refused text to this prefix, so the tests expect the prefix plus their own
// input.
const std::string kRefused = "Only SELECT/WITH/EXPLAIN queries are allowed: ";

// Going through the JSON writer escapes quotes, newlines and zero bytes, which pasting the SQL
// into a literal would not. The result is dereferenced unchecked, so the text must be one the
// writer can encode.
std::string sqlArgs(const std::string& sql) {
  return *json::write(json::Value(json::Object{{"sql", json::Value(sql)}}), {.pretty = false});
}

json::Value run(const std::string& sql, const db::Database& db) { return callTool("raw_query", sqlArgs(sql), db); }

// The DatabaseError raw_query fails with; fails the test when it succeeds.
DatabaseError failure(const std::string& argsJson, const db::Database& db) {
  // Only DatabaseError is caught. A HandlerError, such as the one for a missing argument, passes
  // through and fails the calling test.
  try {
    callTool("raw_query", argsJson, db);
  } catch (const DatabaseError& e) {
    return e;
  }
  // ADD_FAILURE records the failure and goes on. FAIL() would not compile here, because it returns
  // void from a function that must return an error.
  ADD_FAILURE() << "raw_query succeeded for " << argsJson;
  return DatabaseError::stepFailed("<no failure>");
}

class RawQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two sessions of two different apps: the row counts and the count(*) of 2 expected below
    // depend on exactly these.
    folder.add({Session{"com.a", 60, localTimestamp(2, "10:00:00")},
                Session{"com.b", 30, localTimestamp(2, "11:00:00")}});
    db = folder.open();
  }
  // Declared before db, so that db is destroyed first and the connection closes while the folder
  // object still exists.
  DataFolder folder;
  std::unique_ptr<db::Database> db;
};

// White space is cut from both ends first, then semicolons: "  \n select ...;  \n" loses its
// blanks and then the semicolon they hid. The keyword is matched without regard to case.
TEST_F(RawQuery, GuardLetsSelectWithAndExplainRunAfterTrimming) {
  struct Case {
    std::string sql;
    int64_t rows;  // -1: some rows
  };
  const Case cases[] = {
      {"  \n select count(*) AS n from usage;  \n", 1},
      {";SELECT 1", 1},
      {"SELECT 1;;;", 1},
      {"\u00A0\tSELECT 1\u2003\n", 1},  // Unicode white space is trimmed too
      {"with x(v) as (values (1), (2)) select v from x", 2},
      {"SeLeCt app_name FROM usage ORDER BY app_name", 2},
      {"SELECT * FROM usage WHERE 0", 0},
      {"EXPLAIN QUERY PLAN SELECT * FROM usage", -1},
      {"explain select 1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const json::Value result = run(c.sql, *db);
    const auto& rows = at(result, "rows").asArray();
    // The reported count must agree with the array even for no rows: WHERE 0 gives an empty array
    // and a count of 0, not an error.
    EXPECT_EQ(at(result, "row_count").asInteger(), static_cast<int64_t>(rows.size()));
    if (c.rows >= 0) {
      EXPECT_EQ(static_cast<int64_t>(rows.size()), c.rows);
    } else {
      // How many rows EXPLAIN gives depends on the SQLite version, so the test asks just for some.
      EXPECT_FALSE(rows.empty());
    }
  }
  EXPECT_EQ(at(at(at(run(" select count(*) AS n from usage; ", *db), "rows"), 0), "n").asInteger(), 2);
  // The wording of a query plan also varies between SQLite versions, so the column's presence and
  // type are checked but not its text.
  EXPECT_TRUE(at(at(at(run("EXPLAIN QUERY PLAN SELECT * FROM usage", *db), "rows"), 0), "detail").isString());
}

// A semicolon left after trimming is refused wherever it stands, even inside a string literal or a
// comment, since the guard does not parse SQL. A leading comment or bracket is refused too,
// because the text must begin with one of the keywords.
TEST_F(RawQuery, GuardRefusesOtherStatementsQuotingTheTextAsPassed) {
  // The blank texts are not empty, so they get past the check for a missing argument and are
  // refused by the guard instead.
  const std::string texts[] = {
      "SELECT 1; SELECT 2",
      "  SELECT 1; SELECT 2  \n",
      "SELECT ';'",
      "SELECT 1; ;",  // the blank stops the trimming of semicolons
      "SELECT 1 /* ; */",
      "PRAGMA table_info(usage)",
      "VALUES (1)",
      "ATTACH DATABASE '/tmp/other.db' AS other",
      "DETACH DATABASE cat",
      "-- note\nSELECT 1",
      "/* note */ SELECT 1",
      "(SELECT 1)",
      "DELETE FROM usage",
      "VACUUM INTO '/tmp/copy.db'",
      "   ",
      "\n\t ",
      ";",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const DatabaseError e = failure(sqlArgs(text), *db);
    EXPECT_EQ(e.kind(), Kind::NotReadOnly);
    // The message quotes the untrimmed input: "  SELECT 1; SELECT 2  \n" comes back with its
    // blanks and newline.
    EXPECT_EQ(e.description(), kRefused + text);
  }
}

// A scalar that is not a string is turned into text rather than rejected for its type, so true
// reaches the guard as "1" and fails there.
TEST_F(RawQuery, NumbersAreQueriedAsTheirTextAndRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"sql": 42})", "42"},
      {R"({"sql": 2.5})", "2.5"},
      {R"({"sql": true})", "1"},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args);
    const DatabaseError e = failure(args, *db);
    EXPECT_EQ(e.kind(), Kind::NotReadOnly);
    EXPECT_EQ(e.description(), kRefused + text);
  }
}

// Null, the empty string, the empty array and the empty object count as no argument at all. Keys
// are case-sensitive, so "SQL" does not stand in for "sql".
TEST_F(RawQuery, MissingOrEmptySqlIsAMissingArgument) {
  const char* cases[] = {"{}", R"({"sql": null})", R"({"sql": ""})", R"({"sql": []})", R"({"sql": {}})",
                         R"({"SQL": "SELECT 1"})"};
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    try {
      callTool("raw_query", args, *db);
      ADD_FAILURE() << "no error";
    } catch (const tools::HandlerError& e) {
      EXPECT_EQ(e.kind(), tools::HandlerError::Kind::MissingArgument);
      EXPECT_EQ(e.description(), "Missing required argument: sql");
    }
  }
  // A null argument pointer can't be written as JSON text, so this calls the tool function
  // directly.
  EXPECT_THROW(tools::callTool("raw_query", nullptr, *db), tools::HandlerError);
}

// Prepare errors quote the SQL after trimming, unlike the guard's refusals: "  SELECT * FROM
// nowhere;  " is reported without blanks and semicolon. The inp and cat tables are unknown here
// because the fixture creates neither of those databases. A DELETE behind WITH gets past the guard
// and compiles, and fails only when it runs on the read-only connection.
TEST_F(RawQuery, FailuresOfSqliteCarryItsMessage) {
  struct Case {
    std::string sql;
    Kind kind;
    std::string description;
  };
  const Case cases[] = {
      {"  SELECT * FROM nowhere;  ", Kind::PrepareFailed,
       "SQL prepare failed: no such table: nowhere\nSQL: SELECT * FROM nowhere"},
      // No word boundary after SELECT: the guard passes it, SQLite does not.
      {"SELECTED 1", Kind::PrepareFailed, "SQL prepare failed: near \"SELECTED\": syntax error\nSQL: SELECTED 1"},
      // Upper-cased only for the test: the long s passes as S, then runs as is.
      {"\u017Felect 1", Kind::PrepareFailed,
       "SQL prepare failed: near \"\u017Felect\": syntax error\nSQL: \u017Felect 1"},
      {"SELECT * FROM inp.keystroke_events", Kind::PrepareFailed,
       "SQL prepare failed: no such table: inp.keystroke_events\nSQL: SELECT * FROM inp.keystroke_events"},
      {"SELECT * FROM cat.app_category_map", Kind::PrepareFailed,
       "SQL prepare failed: no such table: cat.app_category_map\nSQL: SELECT * FROM cat.app_category_map"},
      {"WITH x AS (SELECT 1) DELETE FROM usage", Kind::StepFailed,
       "SQL step failed: attempt to write a readonly database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const DatabaseError e = failure(sqlArgs(c.sql), *db);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.description(), c.description);
  }
}

TEST_F(RawQuery, ValuesAreTypedByStorageClass) {
  const json::Value row = at(at(run("SELECT 9007199254740993 AS i, 2.5 AS r, 'x' AS t, '42' AS digits, "
                                    "NULL AS n, x'00ff' AS b, zeroblob(4) AS z",
                                    *db),
                                "rows"),
                             0);
  // Seven columns give seven keys: a null cell keeps its key instead of being left out.
  EXPECT_EQ(row.asObject().size(), 7u);
  ASSERT_TRUE(at(row, "i").isInteger());
  // This is 2^53 + 1, the first whole number a double cannot hold; a detour through one would give
  // 9007199254740992.
  EXPECT_EQ(at(row, "i").asInteger(), 9007199254740993);  // not squeezed through a double
  ASSERT_TRUE(at(row, "r").isReal());
  EXPECT_EQ(at(row, "r").asReal(), 2.5);
  EXPECT_EQ(at(row, "t").asString(), "x");
  EXPECT_EQ(at(row, "digits").asString(), "42");
  // Blobs become null just as SQL NULL does, so a caller cannot tell b and z from n by their
  // values.
  EXPECT_TRUE(at(row, "n").isNull());
  EXPECT_TRUE(at(row, "b").isNull());
  EXPECT_TRUE(at(row, "z").isNull());

  // Each cell keeps its own class, whatever the column's other rows hold.
  const json::Value mixed = at(run("SELECT 3 AS v UNION ALL SELECT 2.5", *db), "rows");
  ASSERT_TRUE(at(at(mixed, 0), "v").isInteger());
  EXPECT_EQ(at(at(mixed, 0), "v").asInteger(), 3);
  ASSERT_TRUE(at(at(mixed, 1), "v").isReal());
  EXPECT_EQ(at(at(mixed, 1), "v").asReal(), 2.5);
}

// The raw answer text is searched because parsing could merge a repeated key and hide it.
TEST_F(RawQuery, OfTwoColumnsWithOneNameTheLaterWins) {
  const json::Value args = *json::parseOrNothing(sqlArgs("SELECT 1 AS a, 2 AS a, 3 AS b"));
  const std::string text = tools::callTool("raw_query", &args, *db);
  size_t keys = 0;
  // The quotes are part of the search, so an "a" inside a longer key does not count.
  for (size_t pos = text.find("\"a\""); pos != std::string::npos; pos = text.find("\"a\"", pos + 1)) ++keys;
  EXPECT_EQ(keys, 1u) << text;
  const json::Value row = at(at(*json::parseOrNothing(text), "rows"), 0);
  EXPECT_EQ(at(row, "a").asInteger(), 2);
  EXPECT_EQ(at(row, "b").asInteger(), 3);
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  // Maps file name to contents, so comparing two snapshots reveals added, removed and changed
  // files alike. Subfolders are not descended into.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Binary mode keeps the bytes untranslated on platforms that would convert line ends.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

TEST(RawQueryContainment, NothingThatPassesTheGuardChangesOrEscapesTheData) {
  DataFolder folder;
  // Categories and input tables are created so that writes to cat and inp reach real tables;
  // otherwise those cases would stop at "no such table".
  folder.add(Session{"com.a", 60, localTimestamp(2, "10:00:00")}).categories({{"com.a", "Work"}}).inputTables();
  execSql(folder.file("input-tracking.db"), "INSERT INTO keystroke_events VALUES (1715069730, 'com.a', 0, 'a', 0);");
  auto db = folder.open();
  const auto before = snapshot(folder.path());
  // Lies within the snapshotted folder, so a file created there by a query would show up as an
  // extra entry.
  const std::string outside = folder.file("written-by-query");

  struct Case {
    std::string sql;
    std::optional<Kind> kind;  // nothing: runs, harmlessly
  };
  // Writes compile and are stopped when they run, whereas functions the connection does not know
  // fail at compile time. The texts with a zero byte pass their length explicitly, because a
  // std::string built from a plain literal would end at that byte.
  const Case cases[] = {
      {"WITH x AS (SELECT 1) DELETE FROM usage", Kind::StepFailed},
      {"WITH x AS (SELECT 1) INSERT INTO usage (app_name) VALUES ('x')", Kind::StepFailed},
      {"WITH x AS (SELECT 1) REPLACE INTO usage (app_name) VALUES ('x')", Kind::StepFailed},
      {"WITH x AS (SELECT 1) UPDATE usage SET app_name = 'x'", Kind::StepFailed},
      {"WITH x AS (SELECT 1) DELETE FROM cat.app_category_map", Kind::StepFailed},
      {"WITH x AS (SELECT 1) DELETE FROM inp.keystroke_events", Kind::StepFailed},
      {"WITH x AS (SELECT 1) INSERT INTO temp.sqlite_master VALUES ('table', 't', 't', 0, '')",
       Kind::PrepareFailed},
      {"SELECT load_extension('" + folder.file("none.so") + "')", Kind::StepFailed},
      {"SELECT readfile('/etc/hostname')", Kind::PrepareFailed},
      {"SELECT writefile('" + outside + "', 'x')", Kind::PrepareFailed},
      {"SELECT sqlite_attach('" + outside + "', 'x', NULL)", Kind::PrepareFailed},
      // ATTACH is refused even where it would only be compiled.
      {"EXPLAIN ATTACH DATABASE '" + outside + "' AS x", Kind::PrepareFailed},
      // EXPLAIN compiles without running.
      {"EXPLAIN DELETE FROM usage", std::nullopt},
      {"EXPLAIN VACUUM INTO '" + outside + "'", std::nullopt},
      // A zero byte ends the statement SQLite sees; the guard still sees all.
      {std::string("SELECT 1\0; DELETE FROM usage", 29), Kind::NotReadOnly},
      {std::string("SELECT 1\0 DELETE FROM usage", 27), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      run(c.sql, *db);
      EXPECT_FALSE(c.kind) << "ran";
    } catch (const DatabaseError& e) {
      // Must be an ASSERT: the next line dereferences the optional, which is empty for the cases
      // expected to run.
      ASSERT_TRUE(c.kind) << e.description();
      EXPECT_EQ(e.kind(), *c.kind) << e.description();
    }
  }
  EXPECT_EQ(at(at(at(run("SELECT count(*) AS n FROM usage", *db), "rows"), 0), "n").asInteger(), 1);
  // Closing first means the second snapshot also covers whatever closing the connection does to
  // the files.
  db.reset();
  EXPECT_EQ(snapshot(folder.path()), before);
}

// fts3_tokenizer with two arguments installs a caller-given pointer as a
// tokenizer implementation on the connection; it must not be reachable.
TEST(RawQueryContainment, TokenizerRegistrationIsRefused) {
  DataFolder folder;
  auto db = folder.open();
  // The kind is left open: what matters is that both the registering form and the form that
  // returns a tokenizer's pointer fail.
  EXPECT_THROW(run("SELECT fts3_tokenizer('simple', x'4141414141414141')", *db), DatabaseError);
  EXPECT_THROW(run("SELECT hex(fts3_tokenizer('simple'))", *db), DatabaseError);
}

}  // namespace
}  // namespace velk
