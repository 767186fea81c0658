// Database: the read-only SQLite connection to the usage database, with the
// category database attached as `cat` and the input database as `inp` when
// their files exist. All data any tool reads goes through query().
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/paths.h"
#include "json/table.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velk::db {

struct DirectTwins;

// One row of a statement run by Database::eachRow: its cells as SQLite holds
// them, valid until the next row.
class RowCells {
 public:
  enum class Type { null, integer, real, text, blob };
  struct Cell {
    Type type = Type::null;
    // The whole bytes of a text or blob, zero bytes included.
    std::string_view bytes;
    int64_t integer = 0;
    double real = 0;
  };
  explicit RowCells(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // One call into SQLite per cell: the connection's mutex is taken once.
  Cell cell(int column) const;
  // Appends the cell to `table` as Database::query would give it.
  void appendTo(json::Table& table, int column) const;

 private:
  sqlite3_stmt* stmt_;
};

// One statement parameter, bound to the ?s in order.
using SQLValue = std::variant<int64_t, double, std::string, std::nullptr_t>;

// Bounds on what one statement may cost. Free-form SQL comes from an
// assistant that may be steered by what it reads, so every statement runs
// under them; normal tool calls stay far below.
struct QueryLimits {
  // Wall-clock budget of one statement; a statement still running then is
  // interrupted. VELK_QUERY_TIMEOUT_SECONDS, default 60.
  double timeoutSeconds = 60;
  // Memory the rows of one result may take. VELK_MAX_RESULT_MB, default 1024.
  size_t maxResultBytes = size_t{1024} << 20;

  // The defaults, overridden by the environment where set to a positive number.
  static QueryLimits fromEnvironment();
};

// Decides whether one free-form statement may read a column: the schema
// alias ("main", "cat", "inp"), the table, and the column, which is empty
// when the statement uses the table's rows but none of their values (as
// count(*) does). Nothing when it may; otherwise the sentence refusing it.
using ReadCheck = std::function<std::optional<std::string>(std::string_view schema, std::string_view table,
                                                           std::string_view column)>;

// How many tool calls a connection serves. One that serves many (the
// server's) reads the whole table the first time the duplicate condition
// needs its set (or earlier, through readAhead()), so that one set serves
// every range until the table changes; one that serves a single call reads
// only the ranges it is asked about. A database in a rollback-journal mode
// is read as by a single call whatever the reuse: there every read holds a
// shared lock that refuses the writer's commits, so no read may outlast what
// was asked.
enum class Reuse { oneCall, manyCalls };

// How the writer keeps the main database consistent, from its file header.
//  - wal: readers and the writer never block each other;
//  - rollbackJournal (DELETE, TRUNCATE, PERSIST...): a reader holds a shared
//    lock for as long as a statement runs, and a commit that meets it waits
//    for the writer's busy timeout or fails.
enum class JournalMode { rollbackJournal, wal };

// Whether connections may run statements on several threads at once, each
// connection on one thread at a time: true unless the SQLite library was
// built without its mutexes.
bool connectionsMayRunInParallel();

class Database {
 public:
  // Opens the process's data paths; throws DatabaseError::openFailed.
  Database();
  explicit Database(const DataPaths& paths, const QueryLimits& limits = QueryLimits::fromEnvironment(),
                    Reuse reuse = Reuse::oneCall);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs the first statement of `sql` with bound parameters and returns every
  // row. Values are typed by each cell's storage class: INTEGER, REAL and
  // TEXT as such (text made valid UTF-8), BLOB, NULL and non-finite REAL
  // values as null. Throws
  // DatabaseError (prepareFailed, bindFailed, stepFailed; stepFailed also when
  // the statement outruns its QueryLimits).
  json::TablePtr query(std::string_view sql, const std::vector<SQLValue>& params = {}) const;
  // Runs the statement as query() does, under the same limits, but hands
  // each row to `onRow` instead of keeping it: for a tool that folds many
  // rows into a few itself. Throws what query() throws, and what `onRow`
  // throws (the statement is finalized on the way out).
  void eachRow(std::string_view sql, const std::vector<SQLValue>& params,
               const std::function<void(const RowCells&)>& onRow) const;

  // The guard in front of free-form SQL: after trimming white space and then
  // semicolons, the text must start with SELECT, WITH or EXPLAIN and hold no
  // further semicolon; otherwise DatabaseError::notReadOnly. The connection
  // itself is read-only whatever passes.
  // `check` (when given) is asked about every column the statement reads,
  // through views, subqueries and virtual tables alike, and only for this
  // statement; a refused read fails it with DatabaseError::refused carrying
  // the check's sentence.
  json::TablePtr readOnlyQuery(const std::string& sql, const ReadCheck& check = {}) const;

  // Stops the statement running on this connection, from any thread: it
  // fails with DatabaseError::interrupted within a few thousand virtual-
  // machine steps. The request stays in force until clearInterrupt(), so a
  // call that runs several statements fails at the next one to start instead
  // of going on. The connection's own progress handler does the stopping
  // (sqlite3_interrupt would need the handle, which the thread running
  // queries may reopen at any moment), so both calls are safe at any time
  // while the object lives.
  void interrupt() const noexcept { interrupted_.store(true, std::memory_order_relaxed); }
  // Lets statements run again; called by whoever decided to interrupt.
  void clearInterrupt() const noexcept { interrupted_.store(false, std::memory_order_relaxed); }

  // Does now, between calls, what the next statement would otherwise do
  // first: on a connection that serves many calls to a WAL database, reads
  // the duplicate condition's set unless it holds one for the table as it
  // is. Does nothing on other connections, and reads nothing at all in a
  // rollback-journal mode (a read between calls would hold the lock that
  // refuses the writer while nobody asked anything). Best effort: when it
  // fails or is stopped by interrupt() (which it obeys like any statement),
  // the statements read the set themselves as before. False only when
  // interrupt() stopped it, so that the work is still to do.
  bool readAhead() const;

  // The main database's journal mode, as last seen: read at open and again
  // before each statement (the writer may switch it).
  JournalMode journalMode() const { return journalMode_; }

  // Whether the attached input database holds a table of that name.
  bool hasInputTable(const std::string& name) const;
  // Whether cat.app_category_map can be found.
  bool hasCategoryTable() const;
  // Whether <schema>.<table>.<column> holds text compared byte for byte (TEXT
  // affinity, so numbers are stored as text, and the BINARY collation): two
  // of its values are equal only when they are the same value. False when
  // the column cannot be found.
  bool comparesAsBytes(const char* table, const char* column, const char* schema = "main") const;

  const DataPaths& paths() const { return paths_; }
  const QueryLimits& limits() const { return limits_; }
  sqlite3* handle() const { return handle_; }

 private:
  // Opens, attaches and hardens the connection; const because a query may
  // have to open it anew (refreshIfWriterStarted).
  void connect() const;
  void refreshIfWriterStarted() const;
  // Reads the journal mode from the file header and fits the duplicate
  // condition's sets to it.
  void noteJournalMode() const;
  void harden() const;
  void attach(const std::string& path, const char* sql) const;
  bool probe(const char* sql, const std::string* parameter) const;
  // Prepares `sql` and binds `params`; throws prepareFailed or bindFailed.
  sqlite3_stmt* prepareBound(const std::string& sql, const std::vector<SQLValue>& params) const;
  // Throws for the code a statement's last step returned, unless SQLITE_DONE.
  void throwUnlessDone(int rc) const;
  static int checkDeadline(void* self);
  static int authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d);

  DataPaths paths_;
  QueryLimits limits_;
  Reuse reuse_;
  mutable sqlite3* handle_ = nullptr;
  // The duplicate condition's state on handle_ (owned by the connection).
  mutable DirectTwins* twins_ = nullptr;
  mutable JournalMode journalMode_ = JournalMode::rollbackJournal;
  // Databases opened as immutable because no writer had them open.
  mutable std::vector<std::string> watched_;
  // When the running statement must stop; read by the progress handler.
  mutable std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  // The check of the free-form statement being prepared or run, if any, and
  // the first refusal it gave; both cleared when that statement ends.
  mutable const ReadCheck* readCheck_ = nullptr;
  mutable std::optional<std::string> refusal_;
  // Set by interrupt(); read by the progress handler and before each statement.
  mutable std::atomic<bool> interrupted_{false};
};

}  // namespace velk::db
