#include "sqlite_file.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace velk::sampledata {
namespace {

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

SqliteFile::SqliteFile(const std::filesystem::path& file) {
  const int rc = sqlite3_open_v2(
      file.c_str(), &db_,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
      nullptr);
  if (rc != SQLITE_OK) {
    // Built before the close, because the message text belongs to the handle. A failed open can
    // still leave a handle that needs closing.
    const std::string message =
        "cannot create " + file.string() + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error(message);
  }
  // The file is private to this run until it is renamed into place, so
  // durability is not needed while writing it.
  exec("PRAGMA journal_mode=OFF");
  exec("PRAGMA synchronous=OFF");
  exec("PRAGMA locking_mode=EXCLUSIVE");
  exec("PRAGMA temp_store=MEMORY");
  // A negative size is in KiB, so this is 128 MiB.
  exec("PRAGMA cache_size=-131072");
  exec("BEGIN");
}

SqliteFile::~SqliteFile() {
  // finish() clears db_, so this closes a connection that was not finished. Unlike sqlite3_close,
  // the v2 call accepts statements that are still alive.
  if (db_) sqlite3_close_v2(db_);
}

void SqliteFile::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = std::string("SQL failed (") + sql + "): " + (error ? error : "?");
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

void SqliteFile::finish() {
  exec("COMMIT");
  // Returns an error while a statement is unfinalized. db_ is cleared after success, so fail() can
  // still read the message and the destructor can still close.
  const int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) fail(db_, "closing database");
  db_ = nullptr;
}

Statement::Statement(SqliteFile& file, const char* sql) : db_(file.handle()) {
  // The persistent flag tells SQLite that the statement will be kept and reused.
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
    fail(db_, std::string("preparing ") + sql);
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::check(int rc, const char* what) {
  if (rc != SQLITE_OK) fail(db_, what);
}

Statement& Statement::bindInt(int index, int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value), "binding");
  return *this;
}

Statement& Statement::bindDouble(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value), "binding");
  return *this;
}

Statement& Statement::bindText(int index, std::string_view value) {
  // An empty view may carry a null pointer, which SQLite would store as NULL.
  const char* data = value.data() ? value.data() : "";
  check(sqlite3_bind_text(stmt_, index, data, static_cast<int>(value.size()), SQLITE_STATIC),
        "binding");
  return *this;
}

Statement& Statement::bindNull(int index) {
  check(sqlite3_bind_null(stmt_, index), "binding");
  return *this;
}

void Statement::run() {
  const int rc = sqlite3_step(stmt_);
  // Resetting before the check leaves the statement ready even after a failure. Bindings survive a
  // reset, so a parameter not bound again keeps its last value.
  sqlite3_reset(stmt_);
  // A statement that returns a row also ends up here, since SQLITE_ROW is not SQLITE_DONE.
  if (rc != SQLITE_DONE) fail(db_, "inserting a row");
}

}  // namespace velk::sampledata
