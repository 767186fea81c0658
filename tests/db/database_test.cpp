/*
 * Exercises the read-only database connection against real SQLite files in temporary folders.
 * DataFolder builds the files, and opening them yields a connection that attaches the category and
 * input databases when they are present, as cat and inp. Queries return rows or throw a
 * DatabaseError whose kind tells the failure apart. Several later tests open a second, writing
 * connection on the same file, to show that the reader sees new rows, follows the journal mode and
 * leaves no lock behind.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/database.h"
#include "support/fixture.h"

namespace velk::db {
namespace {

using testing::DataFolder;

// SQLite types each value, not each column, so the two rows deliberately disagree in every column
// that is compared.
TEST(Query, TypesValuesByEachCellsStorageClass) {
  DataFolder folder;
  auto db = folder.open();
  // The column names come from the first SELECT of the union, which is why the second row can be
  // read by the same names.
  auto rows = db->query("SELECT 1 AS i, 2.5 AS r, 'x' AS t, NULL AS n, x'00ff' AS b UNION ALL SELECT 2.5, 3, NULL, 'y', 4");
  ASSERT_EQ(rows->rowCount(), 2u);
  EXPECT_TRUE(rows->cell(0, "i").isInteger());
  EXPECT_TRUE(rows->cell(0, "r").isReal());
  EXPECT_EQ(rows->cell(0, "t").text, "x");
  EXPECT_TRUE(rows->cell(0, "n").isNull());
  EXPECT_TRUE(rows->cell(0, "b").isNull());  // blobs are not read
  EXPECT_TRUE(rows->cell(1, "i").isReal());  // same column, another class
  EXPECT_TRUE(rows->cell(1, "r").isInteger());
}

TEST(Query, BindsParametersInOrderAndReportsSurplus) {
  DataFolder folder;
  auto db = folder.open();
  auto rows = db->query("SELECT ? AS a, ? AS b, ? AS c, ? AS d",
                        {int64_t{7}, 1.5, std::string("t"), nullptr});
  EXPECT_EQ(rows->cell(0, "a").integer, 7);
  EXPECT_EQ(rows->cell(0, "b").real, 1.5);
  EXPECT_EQ(rows->cell(0, "c").text, "t");
  EXPECT_TRUE(rows->cell(0, "d").isNull());
  try {
    // Two placeholders and three values: SQLite numbers parameters from 1, so the surplus one
    // fails at index 3.
    db->query("SELECT ?, ?", {int64_t{1}, int64_t{2}, int64_t{3}});
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.kind(), DatabaseError::Kind::BindFailed);
    // Searching backwards from position 0 can match nowhere but at the start, so this is a "begins
    // with" test.
    EXPECT_EQ(e.description().rfind("Bind failed at index 3: ", 0), 0u) << e.description();
  }
}

// Failures are sorted by the step that raised them. SQLite itself accepts empty text or a lone
// comment and returns no statement, yet here that has to surface as a failed prepare. The DELETE
// prepares normally and fails when run, because the connection is read-only.
TEST(Query, FailuresCarryTheirDescriptions) {
  DataFolder folder;
  auto db = folder.open();
  struct Case {
    const char* sql;
    DatabaseError::Kind kind;
    const char* prefix;
  } cases[] = {
      {"", DatabaseError::Kind::PrepareFailed, "SQL prepare failed: "},
      {"-- only a comment", DatabaseError::Kind::PrepareFailed, "SQL prepare failed: "},
      {"SELECT nope FROM usage", DatabaseError::Kind::PrepareFailed, "SQL prepare failed: no such column: nope"},
      {"SELECT * FROM inp.keystroke_events", DatabaseError::Kind::PrepareFailed, "SQL prepare failed: no such table"},
      {"DELETE FROM usage", DatabaseError::Kind::StepFailed, "SQL step failed: attempt to write a readonly database"},
  };
  for (const auto& c : cases) {
    try {
      db->query(c.sql);
      ADD_FAILURE() << c.sql;
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.sql;
      EXPECT_EQ(e.description().rfind(c.prefix, 0), 0u) << e.description();
      if (c.kind == DatabaseError::Kind::PrepareFailed) {
        // A failed prepare ends with the SQL text, so that the message alone is enough to find the
        // mistake.
        const std::string tail = std::string("\nSQL: ") + c.sql;
        EXPECT_EQ(e.description().substr(e.description().size() - tail.size()), tail);
      }
    }
  }
  // The connection stays usable after a failure; text after the first
  // statement is ignored.
  EXPECT_EQ(db->query("SELECT 5 AS v; DROP TABLE usage")->cell(0, 0).integer, 5);
}

// An interrupt does two things: it stops the statement now running, and it stays in force so that
// later ones fail until clearInterrupt is called. That also keeps this test from hanging if the
// interrupt should arrive before the query has begun.
TEST(Interrupt, StopsTheRunningStatementFromAnotherThreadAndHoldsUntilCleared) {
  DataFolder folder;
  auto db = folder.open();
  // The recursion has no end condition and count(*) needs every row, so this never produces a
  // result by itself.
  const char* endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";
  using Clock = std::chrono::steady_clock;
  Clock::time_point interruptedAt;
  // The pause gives the main thread time to get into the statement, so that a running query is
  // what gets stopped.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    interruptedAt = Clock::now();
    db->interrupt();
  });
  try {
    db->query(endless);
    ADD_FAILURE() << "the endless statement returned";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.kind(), DatabaseError::Kind::Interrupted) << e.description();
  }
  const Clock::time_point stopped = Clock::now();
  // Joining comes before interruptedAt is read, because the other thread writes it without a lock.
  canceller.join();
  // Measured from the interrupt and not from the start of the query, so the 200 ms pause does not
  // count against the limit.
  EXPECT_LT(stopped - interruptedAt, std::chrono::seconds(1));

  // Still in force: statements and probes fail at their start, rather than a
  // probe reading as "absent".
  EXPECT_THROW(db->query("SELECT 1"), DatabaseError);
  EXPECT_THROW(db->hasCategoryTable(), DatabaseError);
  // Once the interrupt is cleared the same connection works again; it need not be reopened.
  db->clearInterrupt();
  EXPECT_EQ(db->query("SELECT 1 AS v")->cell(0, 0).integer, 1);
}

// SQLite can create a missing file on opening, which would turn a wrong folder into an empty
// database. The open has to fail instead, and say which path was tried and how to set the right
// one.
TEST(Open, MissingMainDatabaseFailsWithoutCreatingIt) {
  testing::TempDir dir;
  DataPaths paths;
  paths.mainDatabasePath = dir.file("dazizezere.db");
  try {
    Database db(paths);
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.description(), "Failed to open database at " + paths.mainDatabasePath +
                                   ": unable to open database file. Set VELK_DATA_DIR to the folder that holds dazizezere.db; on macOS the tracker "
                                   "keeps its files in ~/Library/Application Support/velk.");
  }
  EXPECT_FALSE(std::ifstream(paths.mainDatabasePath).good());
}

// Attachments are optional and are chosen when the connection opens. The inner block drops the
// first connection, so the second one finds the files added in between.
TEST(Open, AttachesWhatExists) {
  DataFolder folder;
  {
    auto db = folder.open();
    EXPECT_FALSE(db->hasCategoryTable());
    EXPECT_FALSE(db->hasInputTable("keystroke_events"));
  }
  folder.categories({{"a", "Work"}}).inputTables();
  auto db = folder.open();
  EXPECT_TRUE(db->hasCategoryTable());
  EXPECT_TRUE(db->hasInputTable("keystroke_events"));
  // The table name has to match whole; the beginning of an existing name is not enough.
  EXPECT_FALSE(db->hasInputTable("keystroke"));
  EXPECT_EQ(db->query("SELECT category FROM cat.app_category_map")->cell(0, 0).text, "Work");
  // Attached databases are read-only too.
  EXPECT_THROW(db->query("DELETE FROM cat.app_category_map"), DatabaseError);
}

// A damaged category file must not stop the main database from being used: it is treated as if it
// were not there.
TEST(Open, AttachmentThatIsNotADatabaseIsSkipped) {
  DataFolder folder;
  testing::execSql(folder.file("dazizezere.db"), "SELECT 1");
  FILE* f = std::fopen(folder.file("category-mappings.db").c_str(), "w");
  // A SQLite file begins with a fixed header string, so this text is recognised as something else.
  std::fputs("not a database at all, just text that is long enough to have a header", f);
  std::fclose(f);
  auto db = folder.open();
  EXPECT_FALSE(db->hasCategoryTable());
}

// The guard judges the text and does not parse it. One leading or trailing semicolon is trimmed,
// but any left inside refuses the query, even in a string literal such as "SELECT ';'". The first
// word must be an allowed keyword, in either case, so a leading comment and VALUES are refused
// too.
TEST(Guard, TrimsThenAllowsOneReadOnlyStatement) {
  DataFolder folder;
  auto db = folder.open();
  EXPECT_EQ(db->readOnlyQuery("  \n select count(*) as n from usage;\n ")->cell(0, "n").integer, 0);
  EXPECT_EQ(db->readOnlyQuery(";SELECT 1 AS one")->cell(0, "one").integer, 1);
  for (const char* refused : {"SELECT 1; SELECT 2", "SELECT ';'", "SELECT 1; ;", "PRAGMA table_info(usage)",
                              "VALUES (1)", "ATTACH 'x' AS y", "/* c */ SELECT 1", "   "}) {
    try {
      db->readOnlyQuery(refused);
      ADD_FAILURE() << refused;
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.kind(), DatabaseError::Kind::NotReadOnly);
      // The message repeats the query as it was given, before trimming: the blank query still
      // shows its three spaces.
      EXPECT_EQ(e.description(), std::string("Only SELECT/WITH/EXPLAIN queries are allowed: ") + refused);
    }
  }
}

}  // namespace
}  // namespace velk::db

namespace velk::db {
namespace {

// True when the file can be opened for reading; opening it this way never creates it.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Reading a WAL database nobody writes must not leave -wal/-shm files in the
// folder, and once a writer starts, its rows must become visible.
TEST(Open, IdleWalDatabaseLeavesNoFilesAndSeesAWriterThatStarts) {
  DataFolder folder;
  folder.add(testing::Session{"A", 10, "2024-05-01T10:00:00"});
  const std::string file = folder.file("dazizezere.db");
  // WAL mode is recorded in the database file and outlasts this connection. Closing the last
  // connection normally removes the -wal file, which the next assertion confirms before the reader
  // opens.
  testing::execSql(file, "PRAGMA journal_mode=WAL;");
  ASSERT_FALSE(exists(file + "-wal"));

  auto db = folder.open();
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM usage")->cell(0, 0).integer, 1);
  // Reading in WAL mode ordinarily creates the -shm index, so these two checks come after a query
  // and not just after opening.
  EXPECT_FALSE(exists(file + "-wal"));
  EXPECT_FALSE(exists(file + "-shm"));

  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO usage (app_name) VALUES ('B')", nullptr, nullptr, nullptr), SQLITE_OK);
  // The writer stays open, so its row may still be in the -wal file and not in the main one. The
  // reader opened before that file existed and has to notice it.
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM usage")->cell(0, 0).integer, 2);
  // A second insert shows that the reader keeps following the writer and did not just refresh
  // once.
  ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO usage (app_name) VALUES ('C')", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM usage")->cell(0, 0).integer, 3);
  sqlite3_close(writer);
}

// Between calls the server's connection may read ahead only where that
// blocks no writer: in WAL mode. In a rollback journal any read would hold
// the shared lock that makes the tracker's commits fail.
TEST(ReadAhead, RunsNoStatementInARollbackJournalAndReadsTheSetInWal) {
  // The same steps run in both modes. What differs is whether readAhead may run statements; its
  // return value and the later query's answer must not.
  for (const bool wal : {false, true}) {
    SCOPED_TRACE(wal ? "WAL" : "rollback journal");
    DataFolder folder;
    folder.add(testing::Session{"A", 10, "2024-05-01T10:00:00"});
    // The same app, start and length as the row above, but without a hash. This is the row that
    // the final query must count as a duplicate.
    folder.add(testing::Session{.app = "A", .seconds = 10, .start = "2024-05-01T10:00:00", .hash = std::nullopt});
    const std::string file = folder.file("dazizezere.db");
    testing::execSql(file, wal ? "PRAGMA journal_mode=WAL;" : "PRAGMA journal_mode=DELETE;");
    Database db(folder.paths(), QueryLimits{}, Reuse::manyCalls);
    EXPECT_EQ(db.journalMode(), wal ? JournalMode::wal : JournalMode::rollbackJournal);

    int statements = 0;
    // The counter is installed after the connection has been set up, so just the statements of
    // readAhead are counted up to the checks below. The lambda captures nothing, as a C callback
    // requires, and reaches the counter through its context pointer.
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* count, void*, void*) {
          ++*static_cast<int*>(count);
          return 0;
        },
        &statements);
    // True in both modes: having nothing to do in a rollback journal is not reported as a failure.
    EXPECT_TRUE(db.readAhead());
    if (wal) {
      EXPECT_GT(statements, 0);
    } else {
      EXPECT_EQ(statements, 0);
    }
    // Either way the duplicate is still found.
    EXPECT_EQ(db.query("SELECT count(*) FROM usage WHERE metadata_hash IS NULL AND "
                       "velk_direct_twin(app_name, start_time, '2024', '2025') = 1")
                  ->cell(0, 0)
                  .integer,
              1);
  }
}

// Between calls the connection holds nothing a writer could meet: however
// a statement ended (all rows read, a result too large, an error half-way,
// an interruption half-way, with the duplicate condition's own statements
// inside), no statement is left and no transaction open, and a writer
// without a busy timeout commits in a rollback journal.
TEST(Locks, NoStatementOrTransactionOutlivesAQuery) {
  DataFolder folder;
  const std::string file = folder.file("dazizezere.db");
  // Builds 6000 rows over 20 apps, every third one marked as a direct observation. Times advance
  // by a minute and wrap after a day, so app and time repeat every 1440 rows: rows 1 and 1441 are
  // both app1 at 00:01.
  testing::execSql(file,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)\n"
                   "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash)\n"
                   "SELECT 'app' || (i % 20), 10, '2024-05-01T' || printf('%02d:%02d:00', i / 60 % 24, i % 60), "
                   "'app_usage', CASE WHEN i % 3 = 0 THEN 'direct_observation' ELSE 'h' END FROM n;\n"
                   "CREATE INDEX pair ON usage(app_name, start_time);");
  // The limit is 32768 bytes. The start times alone are 19 characters in each of 6000 rows, or
  // 114000 bytes, so the second case must exceed it. The long timeout keeps time from being the
  // reason for a failure.
  Database db(folder.paths(), QueryLimits{.timeoutSeconds = 60, .maxResultBytes = 32 << 10}, Reuse::manyCalls);
  ASSERT_EQ(db.journalMode(), JournalMode::rollbackJournal);
  // Interrupts the connection from inside a statement, once past 3000 rows.
  sqlite3_create_function(
      db.handle(), "stop_after", 1, SQLITE_UTF8, &db,
      [](sqlite3_context* ctx, int, sqlite3_value** argv) {
        // The connection interrupts itself at a known row, with no second thread or timing
        // involved. The function returns 1, so it filters nothing out and rows up to 3000 go
        // through normally.
        if (sqlite3_value_int64(argv[0]) > 3000) static_cast<Database*>(sqlite3_user_data(ctx))->interrupt();
        sqlite3_result_int(ctx, 1);
      },
      nullptr, nullptr);
  const char* const twin = "velk_direct_twin(app_name, start_time, '2024-05-01', '2024-05-02')";
  struct Case {
    const char* label;
    std::string sql;
    bool fails;
  };
  // The overflow case takes abs of the smallest 64-bit integer, which has no positive counterpart,
  // so SQLite raises an error. It is written as a subtraction because its digits without the sign
  // do not fit. The CASE puts the failure past id 3000, when the statement is well under way.
  const Case cases[] = {
      {"all rows read", std::string("SELECT count(*) FROM usage WHERE ") + twin, false},
      {"a result too large", std::string("SELECT app_name, start_time, ") + twin + " FROM usage", true},
      {"an error half-way",
       std::string("SELECT CASE WHEN id > 3000 THEN abs(-9223372036854775807 - 1) END FROM usage WHERE ") + twin,
       true},
      {"interrupted half-way", std::string("SELECT count(*) FROM usage WHERE stop_after(id) AND ") + twin, true},
  };
  sqlite3* writer = nullptr;
  // No busy timeout is set, so a lock left by the reader fails the writer's insert at once instead
  // of being waited out.
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.fails) {
      EXPECT_THROW(db.query(c.sql), DatabaseError);
    } else {
      EXPECT_NO_THROW(db.query(c.sql));
    }
    // An interrupt holds until it is cleared, so without this any case placed after the
    // interrupted one would fail at its start.
    db.clearInterrupt();
    // Starting from null, this asks for the first prepared statement on the connection. Null means
    // there is none at all, not even a finished one kept for reuse.
    EXPECT_EQ(sqlite3_next_stmt(db.handle(), nullptr), nullptr);
    // Nonzero means autocommit is on, that is, no transaction is open.
    EXPECT_NE(sqlite3_get_autocommit(db.handle()), 0);
    // The real proof: in a rollback journal a commit needs every reader's shared lock gone, and
    // this one has to succeed while the reader's connection is still open.
    EXPECT_EQ(sqlite3_exec(writer, "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type) "
                                   "VALUES ('w', 1, '2024-06-01T00:00:00', 'app_usage')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);
  }
  sqlite3_close(writer);
}

// The writer may switch modes while the server runs: the next statement
// notices.
TEST(ReadAhead, FollowsTheWriterSwitchingToWal) {
  DataFolder folder;
  folder.add(testing::Session{"A", 10, "2024-05-01T10:00:00"});
  const std::string file = folder.file("dazizezere.db");
  testing::execSql(file, "PRAGMA journal_mode=DELETE;");
  Database db(folder.paths(), QueryLimits{}, Reuse::manyCalls);
  EXPECT_EQ(db.journalMode(), JournalMode::rollbackJournal);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  // Changing to WAL needs the file to itself for a moment, so this succeeds just because the open
  // reader holds no lock between statements.
  ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  // The query comes before the mode is checked again, since running a statement is what makes the
  // connection notice the switch.
  EXPECT_EQ(db.query("SELECT count(*) FROM usage")->cell(0, 0).integer, 1);
  EXPECT_EQ(db.journalMode(), JournalMode::wal);
  sqlite3_close(writer);
}

TEST(Open, PathsWithUriCharactersStillOpen) {
  testing::TempDir dir;
  // In a SQLite file URI, "%20" stands for a space, "?" starts the parameters and "#" starts a
  // fragment. Unescaped, this folder's path would lead to a different file.
  const std::string odd = dir.path() + "/a%20b?c#d";
  std::filesystem::create_directories(odd);
  testing::execSql(odd + "/dazizezere.db", "CREATE TABLE usage (app_name TEXT); INSERT INTO usage VALUES ('x');");
  testing::execSql(odd + "/category-mappings.db", "CREATE TABLE app_category_map (app_name TEXT, category TEXT);");
  DataPaths paths;
  paths.mainDatabasePath = odd + "/dazizezere.db";
  // The category database is attached by a path of its own, so it needs the same care as the main
  // one; the last check covers it.
  paths.categoryDatabasePath = odd + "/category-mappings.db";
  Database db(paths);
  EXPECT_EQ(db.query("SELECT COUNT(*) FROM usage")->cell(0, 0).integer, 1);
  EXPECT_TRUE(db.hasCategoryTable());
}

}  // namespace
}  // namespace velk::db
