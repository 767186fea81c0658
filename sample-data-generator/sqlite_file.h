// Minimal SQLite access for writing fresh database files quickly: one
// connection without a journal, statements prepared once and re-run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace velk::sampledata {

class SqliteFile {
 public:
  // Creates `file` (which must not exist yet) and opens a write transaction.
  explicit SqliteFile(const std::filesystem::path& file);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  void exec(const char* sql);
  // Commits and closes; statements made on this file must be gone by then.
  void finish();
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(SqliteFile& file, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1. Text is not copied: it must stay alive until
  // run() returns.
  Statement& bindInt(int index, int64_t value);
  Statement& bindDouble(int index, double value);
  Statement& bindText(int index, std::string_view value);
  Statement& bindNull(int index);
  // Executes, then resets for the next row.
  void run();

 private:
  void check(int rc, const char* what);

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace velk::sampledata
